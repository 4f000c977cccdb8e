QZREGUT ;ZEL/REG - M tests of the QZ REG package: kept field definitions, form values, name search, demo loader
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; mumps -run ^QZREGUT PATIENTS.TSV (the file scripts/vista-load filed); last line "munit: N passed, M failed".
 N PASS,FAIL,FILE S (PASS,FAIL)=0,FILE=$ZCMDLINE
 S $ETRAP="W ""FAIL M error: "",$ZSTATUS,! ZHALT 2"
 S DUZ=1,DUZ(0)="@",DUZ(2)=1,U="^" D DT^DICRW
 ; the loader first, before the other tests change patients
 D LOADER(FILE),DDCHANGE,CACHED,VALUES,NAMES
 W "munit: ",PASS," passed, ",FAIL," failed",!
 I FAIL ZHALT 1
 Q
OK(C,WHAT) I C S PASS=PASS+1 Q
 S FAIL=FAIL+1 W "FAIL ",WHAT,!
 Q
LINEOF(REF,FORM,DFN) ;the NEW PT line of field REF in FORM for DFN, else ""
 N R,I,XWBSEC D NEWPT^QZREG(.R,DFN_U_FORM)
 S I="" F  S I=$O(R(I)) Q:I=""  I $P(R(I),U,2)=REF Q
 Q $S(I="":"",1:R(I))
 ;
DDCHANGE ;a change to the dictionary shows in the next answer, whatever made it
 N L0,L3,L,A,C
 S L=$$LINEOF(.114,"ADMISSION",1) D OK($P(L,U)="CITY","CITY is on ADMISSION: "_L)
 S L0=^DD(2,.114,0),L3=$G(^DD(2,.114,3))
 S $P(^DD(2,.114,0),U)="TOWN",^DD(2,.114,3)="The town the patient lives in."
 S L=$$LINEOF(.114,"ADMISSION",1) D OK($P(L,U)="TOWN"&($P(L,U,4)="The town the patient lives in."),"a new label and help show: "_L)
 S ^DD(2,.114,0)=L0,^DD(2,.114,3)=L3
 S L=$$LINEOF(.114,"ADMISSION",1) D OK($P(L,U)="CITY"&($P(L,U,4)=L3),"the old label and help are back: "_L)
 ; a sub-field more in ALIAS changes its line's sub-field count
 S A=$$LINEOF(1,"ADMISSION",1),C=$P(A,U,6)
 S ^DD(2.01,99,0)="ZZ TEST^F^^ZZ;1^K:$L(X)>30 X"
 S L=$$LINEOF(1,"ADMISSION",1) D OK($P(L,U,6)=(C+1),"a sub-field added to ALIAS counts: "_A_" -> "_L)
 K ^DD(2.01,99)
 S L=$$LINEOF(1,"ADMISSION",1) D OK(L=A,"and its removal too: "_L)
 ; a field gone from the dictionary is left out of the form; back, it is there again
 S L0=^DD(2,.091,0) K ^DD(2,.091,0)
 S L=$$LINEOF(.091,"ADMISSION",1) D OK(L="","REMARKS left out once its definition is gone: "_L)
 S ^DD(2,.091,0)=L0
 S L=$$LINEOF(.091,"ADMISSION",1) D OK($P(L,U)="REMARKS","REMARKS back: "_L)
 ; a set of codes changed: the descriptor follows
 S L0=^DD(2,.02,0),$P(^DD(2,.02,0),U,3)="M:MALE;F:FEMALE;U:UNKNOWN;"
 S L=$$LINEOF(.02,"ADMISSION",1) D OK($P(L,U,5)="M:MALE;F:FEMALE;U:UNKNOWN;","a new code of SEX shows: "_L)
 S ^DD(2,.02,0)=L0
 Q
 ;
CACHED ;every field of PATIENT and its multiples: the kept line is the one ^DD gives, made or read back
 N F,S,R,N,BAD S (N,BAD)=0
 S F=0 F  S F=$O(^DD(2,F)) Q:'F  D ONEREF(F)
 S S=2 F  S S=$O(^DD(S)) Q:'S!(S'<3)  I $$INPAT^QZREGU(S) S F=0 F  S F=$O(^DD(S,F)) Q:'F  D ONEREF(S_";"_F)
 D OK(N>300&'BAD,"kept lines equal fresh ones: "_N_" fields, "_BAD_" differ")
 D OK($$DEF^QZREGDF(".9999")="","no record for a field PATIENT lacks")
 D OK($$DEF^QZREGDF("2.01;.01;1")=""&($$DEF^QZREGDF("X")="")&($$DEF^QZREGDF("")=""),"no record for a malformed reference")
 Q
ONEREF(R) N I,W S N=N+1,W=$$DEFLINE^QZREGU(R,"V^1")
 F I=1,2 I $$LINE^QZREGDF($$DEF^QZREGDF(R),R,"V^1")'=W S BAD=BAD+1 W "  ",R,": ",W,!
 Q
 ;
VALUES ;the values of a form's fields in one GETS^DIQ equal those read a field at a time
 N D,F,P,V,I,BAD,N,FDA,IEN,MSG,FORM S (BAD,N)=0
 ; multiples, pointers and sets filled on a few patients
 F D=2,3 K FDA S FDA(2,D_",",.05)=$P(^DIC(11,$O(^DIC(11,0)),0),U),FDA(2,D_",",.093)="OHIO" D FILE^DIE("E","FDA","MSG")
 F D=2,3 K FDA,IEN S FDA(2.01,"+1,"_D_",",.01)="ALIASONE,ANNE",FDA(2.01,"+2,"_D_",",.01)="ALIASTWO,BETH",FDA(2.02,"+3,"_D_",",.01)=$P(^DIC(10,$O(^DIC(10,0)),0),U) D UPDATE^DIE("E","FDA","IEN","MSG")
 D OK('$D(MSG),"test data filed: "_$G(MSG("DIERR",1,"TEXT",1)))
 F D=1:1:10 F FORM="ADMISSION","DEMOGRAPHICS","NEXT OF KIN" D
 . D FIELDS^QZREGDF(DUZ,"S^"_FORM,.P),VALUES^QZREGDF(D,.P,.V)
 . F I=1:1:P S N=N+1 I V(I)'=$$SHOWN^QZREGU(D,P(I)) S BAD=BAD+1 W "  ",D," ",P(I),": ",V(I)," / ",$$SHOWN^QZREGU(D,P(I)),!
 . F I=1:1:P I P(I)'[";",'$$SUBFILE^QZREGU(P(I)),P(I)'=.3121 S N=N+1 I $G(^TMP("QZREG",$J,"LOADED",P(I)))'=$$GET1^DIQ(2,D_",",P(I),"I") S BAD=BAD+1 W "  loaded ",D," ",P(I),!
 ; every field of PATIENT at once, with numbers, sets and dates filled in
 F D=2,3 K FDA S FDA(2,D_",",.302)=50,FDA(2,D_",",.3626)=12,FDA(2,D_",",.024)="TF",FDA(2,D_",",.351)="1/2/2020",FDA(2,D_",",994)="Y",FDA(2,D_",",.117)=7 D FILE^DIE("E","FDA","MSG")
 D OK('$D(MSG),"more test data filed: "_$G(MSG("DIERR",1,"TEXT",1)))
 K P S P=0,F=0 F  S F=$O(^DD(2,F)) Q:'F  S P=P+1,P(P)=F,P(P,0)=$$DEF^QZREGDF(F)
 F F="2.01;.01","2.02;.01",.9999 S P=P+1,P(P)=F,P(P,0)=$$DEF^QZREGDF(F)
 F D=1:1:5 D VALUES^QZREGDF(D,.P,.V) F I=1:1:P S N=N+1 I V(I)'=$$SHOWN^QZREGU(D,P(I)) S BAD=BAD+1 W "  all fields ",D," ",P(I),": ",V(I)," / ",$$SHOWN^QZREGU(D,P(I)),!
 D OK(N>2000&'BAD,"form values alike: "_N_" compared, "_BAD_" differ")
 D FIELDS^QZREGDF(DUZ,"S^ADMISSION",.P),VALUES^QZREGDF(2,.P,.V)
 F I=1:1:P I P(I)=1 D OK(V(I)="ALIASTWO,BETH","ALIAS shows the last entry: "_V(I))
 K ^TMP("QZREG",$J)
 Q
 ;
NAMES ;the name search from the walk of the B index answers as FileMan's lister does
 N P,A,B,H,BAD,LIM,N,D S (BAD,N)=0,LIM=200
 F P="A","B","C","M","S","Z","SM","SMITH,","JOHNSON,M","NOBODY" D CMPNAMES(P)
 S D=$O(^DPT(0))
 F P=$P(^DPT(D,0),","),$P(^DPT(D,0),U) D CMPNAMES(P)
 ; an index value that is not the entry's name (a stale entry) still answers as the lister
 S ^DPT("B","ZZSTALE,NAME",D)="" D CMPNAMES("ZZ"),CMPNAMES("Z") K ^DPT("B","ZZSTALE,NAME",D)
 K A D NAMES^QZREGPS("ZZ",.A) D OK('$D(A),"no answer once the stale entry is gone")
 D OK('BAD,"name searches alike: "_N_" compared, "_BAD_" differ")
 Q
CMPNAMES(P) N A,B,H S N=N+1
 K A D NAMES^QZREGPS(P,.A)
 K H,B D LISTER^QZREGPS(P,.H),OUT^QZREGPS(.H,.B)
 I $$FLAT(.A)'=$$FLAT(.B) S BAD=BAD+1 W "  prefix '",P,"'",!
 Q
FLAT(A) N R,S S S="",R="A" F  S R=$Q(@R) Q:R=""  S S=S_R_"="_@R_$C(10)
 Q S
 ;
LOADER(FILE) ;the demo loader files what UPDATE^DIE files, and FileMan's indexes answer for every patient
 N L,T,D,E,F,I,FDA,IEN,MSG,X,N,BAD,R,Q S T=$C(9),(N,BAD)=0,F=".01,.02,.03,.09,.131,.111,.114,.115,.116"
 O FILE:(READONLY):5 E  D OK(0,"cannot open "_FILE) Q
 F  U FILE R L:5 Q:$ZEOF  I L'="" S N=N+1,D=+L U $P D
 . ; indexes, through FileMan's finders
 . S X=$P(L,T,2) D OK($$HAS("B",X,D),"B index of patient "_D)
 . D OK($$HAS("SSN",$P(L,T,5),D),"SSN index of patient "_D)
 . I $P(L,T,6)'="" D OK($$HAS("QZPH","P"_$$PHKEY^QZREGU($P(L,T,6)),D),"QZPH index of patient "_D)
 . D OK($$HAS("QZS4","S"_$E($P(L,T,5),6,9),D),"QZS4 index of patient "_D)
 . D OK($$HAS("QZDOB",$P(^DPT(D,0),U,3),D),"QZDOB index of patient "_D)
 . ; the same values through UPDATE^DIE, as a new patient: the same nodes
 . K FDA,IEN,MSG S E=D+900000,IEN(1)=E
 . F I=1:1:9 S X=$P(L,T,I+1) I X'="" S FDA(2,"+1,",$P(F,",",I))=X
 . S FDA(2,"+1,",.09)=$E(900000000+D,1,9)
 . I $L($G(FDA(2,"+1,",.114)))>15 K FDA(2,"+1,",.114)
 . D UPDATE^DIE("E","FDA","IEN","MSG") I $D(MSG) D OK(0,"UPDATE^DIE of patient "_D_": "_$G(MSG("DIERR",1,"TEXT",1))) Q
 . S R="" F  S R=$O(^DPT(D,R)) Q:R=""  S Q=$G(^DPT(D,R)) S:R=0 $P(Q,U,9)=$E(900000000+D,1,9) I Q'=$G(^DPT(E,R)) S BAD=BAD+1 W "  patient ",D," node ",R,": ",$G(^DPT(D,R))," / ",$G(^DPT(E,R)),!
 . S R="" F  S R=$O(^DPT(E,R)) Q:R=""  I '$D(^DPT(D,R)) S BAD=BAD+1 W "  patient ",D," lacks node ",R,!
 C FILE U $P
 D OK(N>0&'BAD,"the loader's nodes are UPDATE^DIE's: "_N_" patients, "_BAD_" differ")
 Q
HAS(IX,V,D) ;1 when FileMan's FIND^DIC finds patient D under V in index IX
 N OUT,ERR,I
 D FIND^DIC(2,"","@","XQ",V,"*",IX,"","","OUT","ERR")
 F I=1:1:+$G(OUT("DILIST",0)) I +OUT("DILIST",2,I)=D Q
 Q $S($D(ERR):0,'$G(OUT("DILIST",0)):0,1:+OUT("DILIST",2,I)=D)
