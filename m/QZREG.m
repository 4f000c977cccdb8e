QZREG ;ZEL/REG - registration remote procedures over FileMan's PATIENT file ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; Every entry point is an RPC: the result array first, then the client's parameters.
 ; Client text is only ever data: never executed, never used for indirection.
 ; A refusal goes back as the broker's security packet (XWBSEC), as other VistA RPCs refuse.
 Q
 ;
MAIN(RES) ;RPC QZ REG MAIN: the user, the forms, the identifying fields
 K ^TMP("QZREG",$J)
 N U,N,F,S,T S U="^",N=0
 S RES(N)=$$MGR^QZREGU(DUZ)_U_$$LS^QZREGU($P($G(^VA(200,DUZ,0)),U))_U_$$LS^QZREGU($$STATION^QZREGU)_U_$$LS^QZREGU($$DEFNAME^QZREGU(DUZ))_U_DUZ
 S N=N+1,RES(N)="[FORMS]"
 S S="" F  S S=$O(^QZREG("FSEQ",S)) Q:S=""  S N=N+1,RES(N)=$$LS^QZREGU(^QZREG("FSEQ",S))
 S T="" F  S T=$O(^QZREG("TPL",DUZ,T)) Q:T=""  S N=N+1,RES(N)=$$LS^QZREGU(T)
 S N=N+1,RES(N)="[ID]"
 F F=.01,.02,.03,.09 I $D(^DD(2,F,0)) S N=N+1,RES(N)=$P(^DD(2,F,0),U)
 Q
 ;
NEWPT(RES,PARAM) ;RPC QZ REG NEW PT: the field-definition lines of a form, with a patient's values
 N U,KEY,FORM,DFN,I,P,V S U="^",PARAM=$G(PARAM),KEY="",FORM=PARAM
 I PARAM[U S KEY=$P(PARAM,U),FORM=$P(PARAM,U,2)
 S DFN=0
 I $$TRIM^QZREGU(KEY)'="" S DFN=$$DFN^QZREGU(KEY) I 'DFN D REFUSE^QZREGU(.RES,"No patient has the key "_$$LS^QZREGU(KEY)) Q
 S FORM=$$FORM^QZREGU(DUZ,FORM)
 I FORM="" D REFUSE^QZREGU(.RES,$S($$TRIM^QZREGU($S(PARAM[U:$P(PARAM,U,2),1:PARAM))="":"This server has no registration form",1:"There is no form named "_$$LS^QZREGU($S(PARAM[U:$P(PARAM,U,2),1:PARAM)))) Q
 D FIELDS^QZREGDF(DUZ,FORM,.P)
 K ^TMP("QZREG",$J,"FIELDS")
 F I=1:1:P S ^TMP("QZREG",$J,"FIELDS",I)=P(I)
 ; remembered as they are read: a change made after this shows at the save as a conflict
 D VALUES^QZREGDF(DFN,.P,.V)
 F I=1:1:P S RES(I-1)=$$LINE^QZREGDF(P(I,0),P(I),V(I))
 S ^TMP("QZREG",$J,"PATIENT")=DFN
 Q
 ;
GPD(RES,PARAM) ;RPC QZ REG GPD: a patient's values, one line per field of the last form
 N U,FORM,KEY,NAME,DFN,I,P,V,F S U="^",PARAM=$G(PARAM)
 S FORM=$P(PARAM,U),KEY=$$TRIM^QZREGU($P(PARAM,U,2)),NAME=$$TRIM^QZREGU($P(PARAM,U,3))
 I KEY'="" S DFN=$$DFN^QZREGU(KEY) I 'DFN D REFUSE^QZREGU(.RES,"No patient has the key "_$$LS^QZREGU(KEY)) Q
 I KEY="" D  Q:'DFN
 . S DFN=0
 . I NAME="" D REFUSE^QZREGU(.RES,"No patient chosen: the request names no patient") Q
 . S DFN=$$BYNAME^QZREGU(NAME)
 . I DFN=0 D REFUSE^QZREGU(.RES,"No patient is named "_$$LS^QZREGU(NAME)) Q
 . I DFN<0 S DFN=0 D REFUSE^QZREGU(.RES,"More than one patient is named "_$$LS^QZREGU(NAME)_"; choose the patient from the search list")
 I '$D(^TMP("QZREG",$J,"FIELDS")) D
 . S F=$$FORM^QZREGU(DUZ,FORM) Q:F=""
 . D FIELDS^QZREGDF(DUZ,F,.P)
 . F I=1:1:P S ^TMP("QZREG",$J,"FIELDS",I)=P(I)
 K P S P=0,I=0 F  S I=$O(^TMP("QZREG",$J,"FIELDS",I)) Q:'I  S P=P+1,P(P)=^(I),P(P,0)=$$DEF^QZREGDF(P(P))
 D VALUES^QZREGDF(DFN,.P,.V)
 F I=1:1:P S RES(I-1)=$S(P(I,0)="":"?^",1:$$CAPTION^QZREGDF(P(I,0))_U_V(I))
 S ^TMP("QZREG",$J,"PATIENT")=DFN,^QZREG("USER",DUZ,"LAST")=DFN
 Q
 ;
ZIP(RES,CODE) ;RPC QZ REG ZIP: state, county and city of a postal code (POSTAL CODE, 5.12)
 N T,D,IEN,OUT,ERR S T=$$TRIM^QZREGU($G(CODE)),D=$TR(T,"- ")
 S RES(0)="ZIP CODE NOT FOUND"
 I '(T?5N!(T?9N)!(T?5N1"-"4N)!(T?5N1" "4N)) Q
 Q:'$D(^DD(5.12,.01,0))
 S IEN=$$FIND1^DIC(5.12,"","X",$E(D,1,5),"B") Q:'IEN
 D GETS^DIQ(5.12,IEN_",","1;2;3","E","OUT","ERR") Q:$D(ERR)
 K RES S RES(0)=$G(OUT(5.12,IEN_",",2,"E")),RES(1)=$G(OUT(5.12,IEN_",",3,"E")),RES(2)=$G(OUT(5.12,IEN_",",1,"E"))
 Q
 ;
PF(RES,ROOT) ;RPC QZ REG PF: the entries of the file a pointer field of PATIENT points to
 N FILE,N S ROOT=$$TRIM^QZREGU($G(ROOT))
 S FILE=$$PTRFILE^QZREGU(ROOT)
 I FILE D ENTRIES^QZREGDF(FILE,.RES)
 I '$D(RES) D REFUSE^QZREGU(.RES,"There is no reference list for "_$$LS^QZREGU(ROOT))
 Q
 ;
MF(RES,PARAM) ;RPC QZ REG MF: the sub-field lines of a multiple
 N U,REF,SUB,F,N S U="^",REF=$$TRIM^QZREGU($P($G(PARAM),U))
 S SUB=$$SUBFILE^QZREGU(REF)
 I 'SUB D REFUSE^QZREGU(.RES,"Field "_$$LS^QZREGU(REF)_" is not a multiple") Q
 S N=0,F=0 F  S F=$O(^DD(SUB,F)) Q:'F  I '$$SUBFILE^QZREGU(SUB_";"_F) S RES(N)=$$DEFLINE^QZREGU(SUB_";"_F,""),N=N+1
 Q
 ;
GPDM(RES,PARAM) ;RPC QZ REG GPDM: the stored entries of a multiple for a patient
 N U,REF,KEY,SUB,DFN,F1,F2,E,N,NAME S U="^",PARAM=$G(PARAM)
 S REF=$$TRIM^QZREGU($P(PARAM,U,2)),KEY=$$TRIM^QZREGU($P(PARAM,U,3))
 S SUB=$$SUBFILE^QZREGU(REF)
 I 'SUB D REFUSE^QZREGU(.RES,"Field "_$$LS^QZREGU(REF)_" is not a multiple") Q
 Q:KEY=""
 S DFN=$$DFN^QZREGU(KEY) I 'DFN D REFUSE^QZREGU(.RES,"No patient has the key "_$$LS^QZREGU(KEY)) Q
 S F1=$O(^DD(SUB,0)),F2=$S(F1:$O(^DD(SUB,F1)),1:"")
 S NAME=$$LS^QZREGU($$CAPTION^QZREGU(REF))
 N OUT D MULT^QZREGU(DFN,REF,.OUT)
 S N=0,E=0 F  S E=$O(OUT("ORD",E)) Q:'E  D
 . S RES(N)=N+1_U_NAME_U_$S(F1:$$SUBVAL^QZREGU(DFN,REF,E,F1,.OUT),1:"")_U_$S(F2:$$SUBVAL^QZREGU(DFN,REF,E,F2,.OUT),1:""),N=N+1
 Q
 ;
MISC(RES,PARAM) ;RPC QZ REG MISC: the insurance form's pick lists
 N N,F,I,C,U S U="^",N=0
 S RES(N)="INSURANCE PICK LISTS"
 D SECTION(36) S N=N+1,RES(N)="[TYPE OF PLAN]"
 D SECTION(355.1) S N=N+1,RES(N)="[TYPE OF COVERAGE]"
 D SECTION(355.2) S N=N+1,RES(N)="[STATE]"
 D SECTION(5) S N=N+1,RES(N)="[GUARANTOR]"
 S C=$P($G(^DD(2.312,6,0)),U,3) I $P($G(^DD(2.312,6,0)),U,2)["S" F I=1:1:$L(C,";") I $P(C,";",I)[":" S N=N+1,RES(N)=$P($P(C,";",I),":",2)
 S N=N+1,RES(N)="[END ()]"
 Q
SECTION(FILE) ;append FILE's entries to RES at N
 N L,I D ENTRIES^QZREGDF(FILE,.L)
 S I="" F  S I=$O(L(I)) Q:I=""  S N=N+1,RES(N)=L(I)
 Q
