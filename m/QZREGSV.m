QZREGSV ;ZEL/REG - QZ REG SAVE: the save list in, one transaction, lines for the clerk out ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; Every value is checked by FileMan (VAL^DIE) before anything is written; the patient is locked
 ; (L +^DPT(DFN)) and the writes run in one transaction. A refusal changes nothing.
 Q
 ;
SAVE(RES,LIST) ;RPC QZ REG SAVE
 N U,WHY,F,E,B,S,N,DFN,NEW,CHG,ENT,POL,EMPTY,ECHO,LOCKED,ANY,RA,CONF S U="^",WHY="",(CHG,ENT,POL,EMPTY,ECHO)=0,NEW=0,DFN=0,LOCKED=0,CONF=""
 D PARSE(.LIST,.F,.E,.WHY,.RA,.B)
 I WHY'="" D REFUSED(.F,WHY),NOTSAVED(.RES,WHY) Q
 I '$D(F),'$D(E),'$D(B) S RES(0)="Nothing to save: no field was changed." Q
 D CHECK(.F,.E,.DFN,.NEW,.WHY,.RA,.B)
 I WHY'="" D:LOCKED UNLOCK D REFUSED(.F,$S($P(WHY,U)="WHOLE":$P(WHY,U,2,999),1:WHY)) D:$P(WHY,U)'="WHOLE" NOTSAVED(.RES,WHY) D:$P(WHY,U)="WHOLE" REFUSE^QZREGU(.RES,$P(WHY,U,2,999)) Q
 D WRITE(.F,.E,.DFN,NEW,.WHY,.B)
 D UNLOCK
 I WHY'="" D REFUSED(.F,WHY),NOTSAVED(.RES,WHY) Q
 S ^QZREG("USER",DUZ,"LAST")=DFN,^TMP("QZREG",$J,"PATIENT")=DFN
 S RES(0)=$S(NEW:"New patient registered: ",1:"Saved for ")_$$LS^QZREGU($$GET1^DIQ(2,DFN_",",.01)_" ("_$$HRN^QZREGU(DFN)_")")_"."
 I CHG=0,ENT=0,POL=0 S RES(1)="No value was different from what is on file."
 E  S RES(1)=$$PLURAL(CHG,"value","values")_" written, "_$$PLURAL(ENT,"entry","entries")_" and "_$$PLURAL(POL,"insurance policy","insurance policies")_" added."
 I EMPTY S RES(2)="An insurance block with nothing filled in was left out."
 Q
PLURAL(N,ONE,MANY) Q N_" "_$S(N=1:ONE,1:MANY)
REFUSED(F,WHY) ;a refused save is audited on its own: the patient its field lines name, else the session's
 N K,P S K=$P($G(F(+$O(F(0)))),U,4),P=$S(K'="":$$DFN^QZREGU(K),1:+$G(^TMP("QZREG",$J,"PATIENT")))
 D AUDIT(P,"","",WHY,"refused save")
 Q
 ;
NOTSAVED(RES,WHY) ;"Not saved: <reason>. Nothing was changed." within the broker's 255 bytes
 N H,T S H="Not saved: ",T=" Nothing was changed."
 S WHY=$TR(WHY,$C(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,127),"                                 ")
 I $L(H)+$L(WHY)+1+$L(T)>255 S WHY=$E(WHY,1,255-$L(H)-$L(T)-3)_"..."
 E  I WHY'="",$E(WHY,$L(WHY))'="." S WHY=WHY_"."
 D REFUSE^QZREGU(.RES,H_WHY_T)
 Q
 ;
PARSE(LIST,F,E,WHY,RA,B) ;the list's lines: F(n)=subscript^ref^value^key, E(n)=subscript^sub-file, E(n,ref)=value,
 ;B(n)=subscript of an insurance block, B(n,tag)=value
 N S,L,P,N,M,I,C,R,X,SEEN,TXT,INB S INB=0
 S (N,M)=0,S=""
 I $D(LIST)<10 S:$G(LIST)'="" WHY="the save list must be sent as a list parameter" Q
 F  S S=$O(LIST(S)) Q:S=""!(WHY'="")  D
 . I '(S?1.12N) S WHY="the save list has the subscript """_$$LS^QZREGU(S)_""", not a number" Q
 . S L=LIST(S) I $E(L,$L(L))=$C(13) S L=$E(L,1,$L(L)-1)
 . I $P(L,U)="[RegisterAnyway]" S RA=1 F I=1:1:$L($P(L,U,2),",") S X=$$TRIM^QZREGU($P($P(L,U,2),",",I)) I X?1.18N,+X S RA(+X)=""
 . Q:$P(L,U)="[RegisterAnyway]"
 . I INB D LINE^QZREGIN(S,L,.B,.INB,.WHY) Q
 . I L="[Insurance]" S INB=1,B=$G(B)+1,B(B)=S Q
 . I L="[EndInsurance]" S WHY="line "_S_": [EndInsurance] without [Insurance]" Q
 . Q:L=""
 . I $P(L,U)["):" D ENTRY(S,L) Q
 . I $L(L,U)'=4 S WHY="line "_S_": a field line has 4 pieces caption^field^value^patient, this one has "_$L(L,U)_" (a value may not contain ""^"")" Q
 . S R=$$TRIM^QZREGU($P(L,U,2))
 . I R[";"!'$$KNOWN^QZREGU(R) S WHY="line "_S_": """_$$LS^QZREGU($P(L,U,2))_""" is not a field of the patient" Q
 . I $P(L,U)'=$$CAPTION^QZREGU(R) S WHY="line "_S_": """_$$LS^QZREGU($P(L,U))_""" is not the caption of field "_R Q
 . S N=N+1,F(N)=S_U_R_U_$P(L,U,3)_U_$$TRIM^QZREGU($P(L,U,4))
 I WHY="",INB S WHY="line "_B(B)_": the insurance block has no [EndInsurance]"
 Q
ENTRY(S,L) ;one entry line: CAPTION(ref):value^...^
 N I,P,O,C,R,SUB,SF
 I $P(L,U,$L(L,U))'="" S WHY="line "_S_": an entry line must end in ""^"" (a value may not contain ""^"")" Q
 S M=M+1,SUB=""
 F I=1:1:$L(L,U)-1 D  Q:WHY'=""
 . S P=$P(L,U,I),C=$F(P,"):") I 'C S WHY="line "_S_": """_$$LS^QZREGU(P)_""" is not CAPTION(field):value (a value may not contain ""^"")" Q
 . S O=$$LASTPOS($E(P,1,C-3),"(") I 'O S WHY="line "_S_": """_$$LS^QZREGU(P)_""" is not CAPTION(field):value (a value may not contain ""^"")" Q
 . S R=$E(P,O+1,C-3)
 . I R'[";"!'$$KNOWN^QZREGU(R) S WHY="line "_S_": """_$$LS^QZREGU(R)_""" is not a field of a multiple" Q
 . I $E(P,1,O-1)'=$$CAPTION^QZREGU(R) S WHY="line "_S_": """_$$LS^QZREGU($E(P,1,O-1))_""" is not the caption of field "_R Q
 . S SF=+$P(R,";") S:SUB="" SUB=SF
 . I SF'=SUB S WHY="line "_S_": one entry line holds fields of two multiples" Q
 . I $D(E(M,R)) S WHY="line "_S_": "_$$CAPTION^QZREGU(R)_" appears twice in one entry" Q
 . S E(M,R)=$E(P,C,$L(P))
 Q:WHY'=""
 I +$G(^DD(SUB,0,"UP"))'=2 S WHY="line "_S_": sub-file "_SUB_" belongs to no field of the patient" Q
 I $$OWNER(SUB)=.3121 S WHY="line "_S_": insurance policies come as insurance blocks, not as entry lines" Q
 S E(M)=S_U_SUB
 Q
LASTPOS(X,C) N I,P S P=0 F I=1:1:$L(X) S:$E(X,I)=C P=I
 Q P
OWNER(SUB) ;the PATIENT field whose multiple SUB is
 N F,O S O=0,F=0 F  S F=$O(^DD(2,F)) Q:'F  I +$P(^DD(2,F,0),U,2)=SUB S O=F Q
 Q O
 ;
CHECK(F,E,DFN,NEW,WHY,RA,B) ;every value through VAL^DIE; the patient, the identity, duplicates, lost updates
 N I,R,V,K,KEY,IENS,OUT,MSG,REASON,NR,SEEN,ID,CUR,H,X
 S NR=0,KEY=""
 S I=0 F  S I=$O(F(I)) Q:'I  D  Q:WHY'=""
 . S K=$P(F(I),U,4)
 . I $D(KEY(0)),KEY'=K S WHY="the field lines name different patients" Q
 . S KEY=K,KEY(0)=1
 Q:WHY'=""
 I KEY'="" S DFN=$$DFN^QZREGU(KEY) I 'DFN S WHY="no patient has the key "_KEY Q
 I 'DFN,'$D(F) S DFN=+$G(^TMP("QZREG",$J,"PATIENT"))
 I 'DFN,$D(E)!$D(B) I '$D(F) S WHY="these entries belong to no patient; select or register the patient first" Q
 I DFN L +^DPT(DFN):5 E  S WHY="another user is saving this patient; try again in a moment" Q
 S:DFN LOCKED=DFN
 S NEW='DFN,IENS=$S(DFN:DFN_",",1:"+1,")
 S I=0 F  S I=$O(F(I)) Q:'I  D  Q:WHY'=""
 . S R=$P(F(I),U,2),V=$P(F(I),U,3)
 . I $D(SEEN(R)) S WHY=$$CAPTION^QZREGU(R)_" was sent twice" Q
 . S SEEN(R)=""
 . ; the box shows the first company; the policies themselves come as insurance blocks
 . I R=.3121 D:'$D(B)  Q
 . . N P D PTR^QZREGIN(36,"company",V,.P) S ECHO=+$G(P("company"))
 . I $$SUBFILE^QZREGU(R) D ECHO(R,V,.E) Q
 . I V["""" S NR=NR+1,REASON(NR)=$$CAPTION^QZREGU(R)_": double quotes are not allowed in a value" Q
 . S V=$$TRIM^QZREGU(V) I R=.01 S V=$$NAMEKEY^QZREGU(V)
 . ; a name as VistA registers it, LAST,FIRST of letters, even where the dictionary's own check is looser
 . I R=.01,V'="",$$NAMEWHY^QZREGIN(V)'="" S NR=NR+1,REASON(NR)=$$NAMEWHY^QZREGIN(V) Q
 . I R=.09 S V=$TR(V,"- ")
 . I V="" S F(I,"I")="" Q
 . K OUT,MSG D VAL^DIE(2,IENS,R,"",V,.OUT,"","MSG")
 . I $G(OUT)=U S NR=NR+1,REASON(NR)=$$WORDS^QZREGIN(2,R,$S(R=.01!(R=.09):$P(F(I),U,3),1:V),.MSG) Q
 . S F(I,"I")=OUT
 Q:WHY'=""
 S X="" F ID=.01,.02,.03,.09 S I=$$SENT(.F,ID) D
 . I NEW D  Q
 . . I I,'$D(F(I,"I")) Q  ; refused already, with its reason
 . . I 'I!($G(F(I,"I"))="") S X=X_$S(X="":"",1:", ")_$$CAPTION^QZREGU(ID)
 . I I,$D(F(I,"I")),F(I,"I")="" S NR=NR+1,REASON(NR)=$$CAPTION^QZREGU(ID)_" may not be emptied"
 I X'="" S NR=NR+1,REASON(NR)="a new patient needs NAME, SEX, DATE OF BIRTH and SOCIAL SECURITY NUMBER; missing: "_X
 S I=$$SENT(.F,.09) I I,$G(F(I,"I"))'="" D
 . N HOLD D FIND^DIC(2,"","@","XQ",F(I,"I"),2,"SSN","","","HOLD")
 . S H=+$G(HOLD("DILIST",2,1)) I H,H'=DFN S NR=NR+1,REASON(NR)="SOCIAL SECURITY NUMBER "_$$FMT^QZREGU(2,.09,F(I,"I"),"")_" is already on file for "_$$GET1^DIQ(2,H_",",.01)_" ("_$$HRN^QZREGU(H)_")"
 I DFN D LOST(.F,DFN,.NR,.REASON)
 I NR S WHY=$$JOIN(.REASON) Q
 I NEW D DUPS(.F,.WHY,.RA)
 Q
ECHO(R,V,E) ;a multiple's own box: its value makes an entry unless entry lines or an entry on file have it
 N SUB,M,X S SUB=$$SUBFILE^QZREGU(R),V=$$TRIM^QZREGU(V) Q:V=""
 S M=0 F  S M=$O(E(M)) Q:'M  Q:$P(E(M),U,2)=SUB
 Q:M
 I DFN N OUT,I D MULT^QZREGU(DFN,R,.OUT) S X=0,I="" F  S I=$O(OUT(SUB,I)) Q:I=""  I $$UP^QZREGU($G(OUT(SUB,I,.01,"E")))=$$UP^QZREGU(V) S X=1
 Q:$G(X)
 S M=$O(E(""),-1)+1,E(M)="echo^"_SUB,E(M,SUB_";.01")=V
 Q
SENT(F,R) N I,X S X=0,I=0 F  S I=$O(F(I)) Q:'I  I $P(F(I),U,2)=R S X=I Q
 Q X
FMERR(MSG,R,V) ;FileMan's own words for a refused value
 N T S T=$G(MSG("DIERR",1,"TEXT",1))
 I $E(T,$L(T))="." S T=$E(T,1,$L(T)-1)
 Q $S(T'="":T,1:$$CAPTION^QZREGU(R)_": """_V_""" is not valid")
JOIN(REASON) ;the reasons in one text that fits, "; and n more" for the rest
 N I,T,L S T="",I=0
 F  S I=$O(REASON(I)) Q:'I  D  Q:I=""
 . I $L(T)+2+$L(REASON(I))>200,T'="" S T=T_"; and "_($O(REASON(""),-1)-I+1)_" more",I="" Q
 . S T=T_$S(T="":"",1:"; ")_REASON(I)
 Q T
 ;
LOST(F,DFN,NR,REASON) ;a changed field that someone else changed since this session loaded it
 N I,R,CUR,SEEN,A,C
 S C=0,I=0 F  S I=$O(F(I)) Q:'I  D
 . Q:'$D(F(I,"I"))  S R=$P(F(I),U,2)
 . S CUR=$$GET1^DIQ(2,DFN_",",R,"I") Q:CUR=F(I,"I")
 . I $G(^TMP("QZREG",$J,"LOADED"))'=DFN!'$D(^TMP("QZREG",$J,"LOADED",R)) S NR=NR+1,REASON(NR)=$$CAPTION^QZREGU(R)_" was not loaded for this patient in this session",C=1 Q
 . S SEEN=^TMP("QZREG",$J,"LOADED",R) Q:SEEN=CUR
 . S A=$G(^QZREG("AUDIT LAST",DFN,R)),A=$S(A:$G(^QZREG("AUDIT",A)),1:"")
 . S NR=NR+1,REASON(NR)=$$CAPTION^QZREGU(R)_" was changed"_$S(A'="":" by "_$P($G(^VA(200,+$P(A,U,2),0)),U)_" at "_$$FMTE^XLFDT($P(A,U),"1S"),1:"")_" after you loaded the patient",C=1
 I C S NR=NR+1,REASON(NR)="select the patient again to see what is on file"
 Q
 ;
DUPS(F,WHY,RA) ;a patient of the same name, sex and date of birth: refused unless the clerk saw each and confirmed
 ;(CONF: their ID/HRNs, for the audit)
 N NM,SX,DB,OUT,I,D,T,C,ALL,H S NM=F($$SENT(.F,.01),"I"),SX=F($$SENT(.F,.02),"I"),DB=F($$SENT(.F,.03),"I")\1
 D FIND^DIC(2,"","@;.02I;.03I","XQP",NM,"","B","","","OUT")
 S T="Possible duplicate: ",C=0,ALL=1
 S I=0 F  S I=$O(OUT("DILIST",I)) Q:'I  S D=OUT("DILIST",I,0) I $P(D,U,2)=SX,$P(D,U,3)\1=DB D
 . S C=C+1 I '$D(RA(+D)) S ALL=0
 . S H=$G(H)_$S(C>1:", ",1:"")_$$HRN^QZREGU(+D)
 . S T=T_$S(C>1:"; ",1:"")_$$HRN^QZREGU(+D)_" ("_+D_") "_$$LS^QZREGU(NM)_", "_$$DATE^QZREGU(DB)_", SSN ending "_$E($$GET1^DIQ(2,+D_",",.09,"I"),6,9)
 Q:'C
 I $G(RA),ALL S CONF=H Q
 S WHY="WHOLE^"_$E(T,1,243)_". Not saved."
 Q
 ;
WRITE(F,E,DFN,NEW,WHY,B) ;one transaction: the patient's fields, the entries of the multiples, the policies
 N FDA,IEN,MSG,I,R,OLD,CH,M,S,SUB,V,OUT,KEPT,PL
 TSTART (CHG,ENT,POL,EMPTY,WHY,DFN):SERIAL
 K FDA,IEN,MSG,CH
 S I=0 F  S I=$O(F(I)) Q:'I  I $D(F(I,"I")) D
 . S R=$P(F(I),U,2),OLD=$S(NEW:"",1:$$GET1^DIQ(2,DFN_",",R,"I"))
 . Q:OLD=F(I,"I")
 . S FDA(2,$S(NEW:"+1,",1:DFN_","),R)=$S(F(I,"I")="":"@",1:F(I,"I")),CH(R)=OLD
 I NEW D UPDATE^DIE("","FDA","IEN","MSG") S DFN=+$G(IEN(1))
 I 'NEW,$D(FDA) D FILE^DIE("","FDA","MSG")
 I $D(MSG)!'DFN TROLLBACK  S WHY=$$FMERR(.MSG,"","") Q
 I NEW,CONF'="" D AUDIT(DFN,"","","possible duplicate of "_CONF,"register anyway")
 S R="" F  S R=$O(CH(R)) Q:R=""  D AUDIT(DFN,R,CH(R),$$GET1^DIQ(2,DFN_",",R,"I"),$S(NEW:"new patient",1:"edit")) S CHG=CHG+1
 S M=0 F  S M=$O(E(M)) Q:'M  D  Q:WHY'=""
 . K FDA,IEN,MSG S SUB=$P(E(M),U,2),R=""
 . F  S R=$O(E(M,R)) Q:R=""  S V=$$TRIM^QZREGU(E(M,R)) I V'="" D  Q:WHY'=""
 . . I V["""" S WHY=$$CAPTION^QZREGU(R)_": double quotes are not allowed in a value" Q
 . . K OUT D VAL^DIE(SUB,"+1,"_DFN_",",$P(R,";",2),"",V,.OUT,"","MSG")
 . . I $G(OUT)=U S WHY=$$CAPTION^QZREGU($$OWNER(SUB))_" entry: "_$$WORDS^QZREGIN(SUB,$P(R,";",2),V,.MSG,1) Q
 . . S FDA(SUB,"+1,"_DFN_",",$P(R,";",2))=OUT
 . Q:WHY'=""
 . I '$D(FDA(SUB,"+1,"_DFN_",",.01)) S WHY="an entry of "_$$CAPTION^QZREGU($$OWNER(SUB))_" needs "_$P($G(^DD(SUB,.01,0)),U) Q
 . ; UPDATE^DIE empties the FDA: the audit reads a copy
 . K KEPT M KEPT=FDA(SUB,"+1,"_DFN_",")
 . D UPDATE^DIE("","FDA","IEN","MSG") I $D(MSG) S WHY=$$FMERR(.MSG,"","") Q
 . S ENT=ENT+1,R="" F  S R=$O(KEPT(R)) Q:R=""  D AUDIT(DFN,SUB_";"_R,"",KEPT(R),"add entry") S CHG=CHG+1
 I WHY="" D CHECK^QZREGIN(.B,DFN,.WHY,.PL,.EMPTY)
 I WHY="",ECHO,'$D(B),'$$HAS^QZREGIN(DFN,ECHO) S PL(1,"company")=ECHO,PL(1,"company","E")=$$GET1^DIQ(36,ECHO_",",.01)
 I WHY="" D FILE^QZREGIN(DFN,.PL,.WHY,.CHG) S POL=+$O(PL(""),-1)
 I WHY'="" TROLLBACK  Q
 TCOMMIT
 ; what this session wrote, it has seen
 I NEW K ^TMP("QZREG",$J,"LOADED") S ^TMP("QZREG",$J,"LOADED")=DFN
 I $G(^TMP("QZREG",$J,"LOADED"))=DFN S R="" F  S R=$O(CH(R)) Q:R=""  S ^TMP("QZREG",$J,"LOADED",R)=$$GET1^DIQ(2,DFN_",",R,"I")
 Q
 ;
AUDIT(DFN,R,OLD,NEW,ACTION) ;the package's audit: ^QZREG("AUDIT",n)=when^DUZ^DFN^field^old^new^action
 N N S N=$I(^QZREG("AUDIT",0))
 S ^QZREG("AUDIT",N)=$$NOW^XLFDT_U_DUZ_U_DFN_U_R_U_$TR(OLD,U," ")_U_$TR(NEW,U," ")_U_ACTION
 S:R'="" ^QZREG("AUDIT LAST",DFN,R)=N
 Q
 ;
UNLOCK I LOCKED L -^DPT(LOCKED) S LOCKED=0
 Q
