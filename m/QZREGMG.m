QZREGMG ;ZEL/REG - the manager's procedures: field groups, ad hoc form, templates, users ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; Each checks the manager key first. Templates live in ^QZREG("TPL",DUZ,name,"F",n)=field reference,
 ; ^QZREG("TPL","ID",id)=DUZ^name (ids from ^QZREG("FORMID")); template users are flagged in ^QZREG("USER",DUZ,"NOT TEMPLATE USER").
 Q
 ;
MGR(RES,NAME) ;1 when the caller is a manager; else the refusal is in RES
 I $$MGR^QZREGU(DUZ) Q 1
 D REFUSE^QZREGU(.RES,"User "_$P($G(^VA(200,DUZ,0)),"^")_" does not hold the manager level that "_NAME_" requires.")
 Q 0
 ;
GRPLIST(RES) ;RPC QZ REG GRP LIST: the field groups, in dictionary order
 N N,I,R,G,SEEN Q:'$$MGR(.RES,"QZ REG GRP LIST")
 S N=0,I=0 F  S I=$O(^QZREG("ORDER",I)) Q:'I  S R=^(I) I R'[";" S G=$G(^QZREG("GROUP",R)) I G'="",'$D(SEEN(G)) S SEEN(G)="",RES(N)=G,N=N+1
 Q
 ;
FLDGRP(RES,GROUP) ;RPC QZ REG FLD BY GRP: the field-list lines of a group (all fields by name when "")
 N N,I,J,R,D,X,T,G,L,NAME,CAP,GRP,SUB,SUBS Q:'$$MGR(.RES,"QZ REG FLD BY GRP")
 S GROUP=$$TRIM^QZREGU($G(GROUP)),N=0
 ; one pass over the field order, each field's definition read once (every field is 338 lines);
 ; a field of PATIENT is known as $$KNOWN^QZREGU knows it: a field number in the dictionary.
 ; The sub-field lines by multiple, so each multiple finds its own.
 S I=0 F  S I=$O(^QZREG("ORDER",I)) Q:'I  S R=^(I) D
 . I R[";" S L(I)=R Q
 . S G=$G(^QZREG("GROUP",R)) I GROUP'="",G'=GROUP Q
 . Q:'(R?1.N!(R?.N1"."1.N))  Q:+R'>0  Q:'$D(^DD(2,+R,0))  S X=^(0)
 . S T=+$P(X,"^",2),CAP(I)=$P(X,"^"),GRP(I)=G,SUB(I)=$S(T&$D(^DD(T,0)):T,1:0),NAME($S(GROUP="":CAP(I),1:" "),I)=R
 . S:SUB(I) SUBS(SUB(I))=""
 ; a sub-file found above is one of PATIENT's: its fields need only be in the dictionary
 I $D(SUBS) S I=0 F  S I=$O(L(I)) Q:'I  S R=L(I) I $D(SUBS(+R)) S D=$P(R,";",2) I $L(R,";")=2,D?1.N!(D?.N1"."1.N),+D>0,$D(^DD(+R,+D,0)) D
 . S SUBS(+R,I)=" SF "_$$LS^QZREGU($P(^DD(+R,+D,0),"^"))_"("_D_";"_$P(R,";")_"):"
 S NAME="" F  S NAME=$O(NAME(NAME)) Q:NAME=""  S I=0 F  S I=$O(NAME(NAME,I)) Q:'I  D
 . S RES(N)=$$LS^QZREGU(CAP(I))_"("_NAME(NAME,I)_"):"_GRP(I),N=N+1
 . I SUB(I) S J=0 F  S J=$O(SUBS(SUB(I),J)) Q:'J  S RES(N)=SUBS(SUB(I),J),N=N+1
 Q
LINE(R) ;one field-list line: "CAPTION(ref):GROUP", or " SF CAPTION(field;sub-file):" for a sub-field
 I R'[";" Q $$LS^QZREGU($$CAPTION^QZREGU(R))_"("_R_"):"_$G(^QZREG("GROUP",R))
 Q " SF "_$$LS^QZREGU($$CAPTION^QZREGU(R))_"("_$P(R,";",2)_";"_$P(R,";")_"):"
 ;
FIELDOF(L) ;the field a field-list line names (a sub-field line names its multiple), else ""
 N SF,C,O,IN,CAP,R S SF=$E(L,1,4)=" SF ",C=$$LASTPOS(L,"):") Q:'C ""
 S O=$$LASTPOS($E(L,1,C-1),"(") Q:'O ""
 Q:O<$S(SF:5,1:1) ""
 S IN=$E(L,O+1,C-1),CAP=$E(L,$S(SF:5,1:1),O-1)
 I SF'=(IN[";") Q ""
 S R=$S(SF:$P(IN,";",2)_";"_$P(IN,";"),1:IN)
 Q:'$$KNOWN^QZREGU(R) ""
 Q:'$D(^QZREG("ORDER","B",R)) ""
 Q:$$LS^QZREGU($$CAPTION^QZREGU(R))'=CAP ""
 Q $S(SF:$$OWNER^QZREGSV(+$P(R,";")),1:R)
LASTPOS(X,S) N P,Q S P=0 F  S Q=$F(X,S,P+1) Q:'Q  S P=Q-$L(S)
 Q P
FIELDS(LIST,REF,BAD) ;REF(1..REF) from the field-list lines LIST(1..), in their order; BAD = the first line not understood
 N I,R,N S N=0,BAD="",I=0
 F  S I=$O(LIST(I)) Q:'I  D  Q:BAD'=""
 . S R=$$FIELDOF(LIST(I)) I R="" S BAD=LIST(I) Q
 . I N,REF(N)=R,$$SUBFILE^QZREGU(R) Q
 . S N=N+1,REF(N)=R
 S REF=N
 Q
ORDERED(P,LIST) ;LIST(n)=line of list parameter P by numeric subscript; 0 when a subscript is no number
 N S,OK S OK=1,S="" K LIST
 F  S S=$O(P(S)) Q:S=""  S:'(S?1.12N) OK=0 Q:'OK  S LIST(+S)=P(S)
 Q OK
 ;
AHF(RES,P) ;RPC QZ REG AHF: a one-off form of the listed fields, with a patient's values
 N L,KEY,DFN,REF,BAD,I,N Q:'$$MGR(.RES,"QZ REG AHF")
 I $D(P)<10 D REFUSE^QZREGU(.RES,"QZ REG AHF takes a list: entry 0 the patient key, then field-list lines") Q
 S N="" F  S N=$O(P(N)) Q:N=""  I '(N?1.12N) Q
 I N'="" D REFUSE^QZREGU(.RES,"The field list has the subscript """_$$LS^QZREGU(N)_""", not a number") Q
 S KEY=$$TRIM^QZREGU($G(P(0))),DFN=0 K P(0) I $$ORDERED(.P,.L)
 I KEY'="" S DFN=$$DFN^QZREGU(KEY) I 'DFN D REFUSE^QZREGU(.RES,"No patient has the key "_$$LS^QZREGU(KEY)) Q
 D FIELDS(.L,.REF,.BAD)
 I BAD'="" D REFUSE^QZREGU(.RES,""""_$$LS^QZREGU(BAD)_""" is not a field-list line of this server") Q
 K ^TMP("QZREG",$J,"FIELDS") F I=1:1:REF S ^TMP("QZREG",$J,"FIELDS",I)=REF(I)
 N VALS D FORMVALS^QZREGU(DFN,.VALS),LOADED^QZREGU(DFN,.VALS) S ^TMP("QZREG",$J,"PATIENT")=DFN
 F I=1:1:REF S RES(I-1)=$$DEFLINE^QZREGU(REF(I),$S(DFN:$$SHOWN^QZREGU(DFN,REF(I),.VALS),1:""))
 Q
 ;
 ; --- users -----------------------------------------------------------------
USERS(ONLYTPL,OUT) ;OUT(name,DUZ)="" for the users who hold the registration option
 N O,D S O=$O(^DIC(19,"B","QZ PATIENT REGISTRATION",0)) Q:'O
 S D=0 F  S D=$O(^VA(200,D)) Q:'D  I $D(^VA(200,D,203,"B",O)),$P($G(^VA(200,D,0)),"^")'="" D
 . I ONLYTPL,$D(^QZREG("USER",D,"NOT TEMPLATE USER")) Q
 . S OUT($P(^VA(200,D,0),"^"),D)=""
 Q
ULINES(ONLYTPL,RES) N OUT,NM,D,N S N=0 D USERS(ONLYTPL,.OUT)
 S NM="" F  S NM=$O(OUT(NM)) Q:NM=""  S D=0 F  S D=$O(OUT(NM,D)) Q:'D  S RES(N)=$$ULINE(D),N=N+1
 Q
ULINE(D) Q $TR($$LS^QZREGU($P(^VA(200,D,0),"^")),"*"," ")_" ("_D_")"_$S($$MGR^QZREGU(D):"*",1:"")
MU(RES) Q:'$$MGR(.RES,"QZ REG MU")  D ULINES(1,.RES) Q
UL(RES) Q:'$$MGR(.RES,"QZ REG UL")  D ULINES(0,.RES) Q
RESOLVE(T) ;the one registration user a text names: "NAME (DUZ)", a DUZ, or a name; else 0
 N X,O,C,D,OUT,NM,N S X=$$TRIM^QZREGU($TR(T,"^*",""))
 S O=$$LASTPOS(X,"("),C=$S(O:$F(X,")",O),1:0)
 S D=$S(C:$E(X,O+1,C-2),X?1.N:X,1:"")
 D USERS(0,.OUT)
 I D'="" Q:'(D?1.18N) 0  S NM=$P($G(^VA(200,+D,0)),"^") Q $S(NM'=""&$D(OUT(NM,+D)):+D,1:0)
 S N=0,NM="" F  S NM=$O(OUT(NM)) Q:NM=""  I $$UP^QZREGU(NM)=$$UP^QZREGU(X) S D=0 F  S D=$O(OUT(NM,D)) Q:'D  S N=N+1,C=D
 Q $S(N=1:C,1:0)
 ;
 ; --- templates -------------------------------------------------------------
TFILE(RES) ;RPC QZ REG TFILE: every user's templates, offered for deletion
 N OUT,NM,D,T,N,ID Q:'$$MGR(.RES,"QZ REG TFILE")
 S D=0 F  S D=$O(^QZREG("TPL",D)) Q:'D  S NM=$P($G(^VA(200,D,0)),"^") I NM'="" S T="" F  S T=$O(^QZREG("TPL",D,T)) Q:T=""  S OUT(NM,D,T)=^QZREG("TPL",D,T)
 S N=0,NM="" F  S NM=$O(OUT(NM)) Q:NM=""  S D=0 F  S D=$O(OUT(NM,D)) Q:'D  S T="" F  S T=$O(OUT(NM,D,T)) Q:T=""  D
 . S RES(N)=$$LS^QZREGU(T)_" ["_OUT(NM,D,T)_"] for "_$$LS^QZREGU(NM)_" ("_D_")",N=N+1
 Q
TM(RES,P) ;RPC QZ REG TM: list a user's templates, or create, edit or delete templates
 N L,H,W,D,T,ACT,NAME,REF,BAD,I,N,U S U="^" Q:'$$MGR(.RES,"QZ REG TM")
 I $D(P)<10!'$$ORDERED(.P,.L)!'$D(L(0)) D REFUSE^QZREGU(.RES,"QZ REG TM takes a list: entry 0 the header, then field-list lines") Q
 S H=L(0) K L(0)
 I $E(H)=U,$L(H)>5,$E(H,$L(H)-4,$L(H))="^LIST" D  Q
 . S W=$E(H,2,$L(H)-5),D=$$RESOLVE(W)
 . I 'D D REFUSE^QZREGU(.RES,"No single user is "_$$LS^QZREGU($$TRIM^QZREGU(W))_"; pick one from the list") Q
 . S N=0,T="" F  S T=$O(^QZREG("TPL",D,T)) Q:T=""  D
 . . S RES(N)=$$LS^QZREGU(T),N=N+1
 . . S I=0 F  S I=$O(^QZREG("TPL",D,T,"F",I)) Q:'I  I $$KNOWN^QZREGU(^(I)) S RES(N)="->"_$$LINE(^QZREG("TPL",D,T,"F",I)),N=N+1
 . . S RES(N)="---",N=N+1
 I $L(H,U)'=4 S RES(0)="Not filed: the template header must be name^manager mark^user^action" Q
 S ACT=$$TRIM^QZREGU($P(H,U,4))
 I ACT="Delete" D DELETE(.L,.RES) Q
 I ACT'="Create",ACT'="Edit" S RES(0)="Not filed: choose Create, Edit or Delete first" Q
 S NAME=$$UP^QZREGU($$TRIM^QZREGU($P(H,U)))
 I $L(NAME)<2!($L(NAME)>30) S RES(0)="Not filed: a template name has 2 to 30 characters" Q
 I NAME["["!(NAME["]")!(NAME["""") S RES(0)="Not filed: a template name may not contain [, ] or double quotes" Q
 I NAME["->"!($TR(NAME,"-")="") S RES(0)="Not filed: a template name may not contain ""->"" or be dashes alone" Q
 I NAME'=$$LS^QZREGU(NAME) S RES(0)="Not filed: a template name may not contain control characters" Q
 S D=$$RESOLVE($P(H,U,3)) I 'D S RES(0)="Not filed: no single user is "_$$LS^QZREGU($$TRIM^QZREGU($P(H,U,3))) Q
 D FIELDS(.L,.REF,.BAD)
 I BAD'="" S RES(0)="Not filed: """_$$LS^QZREGU(BAD)_""" is not a field of this server" Q
 I 'REF S RES(0)="Not filed: a template needs at least one field" Q
 D FILE(NAME,D,ACT="Create",.REF,.RES)
 Q
FILE(NAME,D,CREATE,REF,RES) ;file template NAME for user D
 N F,T,OLD,NEW,I,ID,WAS,OWNER
 S F="" F  S F=$O(^QZREG("FORM",F)) Q:F=""  Q:$$UP^QZREGU(F)=NAME
 I F'="" S RES(0)="Not filed: a site form is already named "_NAME Q
 L +^QZREG("TPL",D):5 E  S RES(0)="Not filed: another manager is changing this user's templates; try again" Q
 S T="" F  S T=$O(^QZREG("TPL",D,T)) Q:T=""  Q:$$UP^QZREGU(T)=NAME
 S OWNER=$P(^VA(200,D,0),"^"),WAS=T'=""
 I WAS,CREATE L -^QZREG("TPL",D) S RES(0)="Not filed: "_$$LS^QZREGU(OWNER)_" already has a template named "_NAME_"; use Edit to change it" Q
 S OLD="" I WAS S ID=^QZREG("TPL",D,T),I=0 F  S I=$O(^QZREG("TPL",D,T,"F",I)) Q:'I  S OLD=OLD_$S(OLD="":"",1:",")_^(I)
 TSTART ():SERIAL
 I WAS K ^QZREG("TPL",D,T)
 I 'WAS S ID=$I(^QZREG("FORMID"))
 S ^QZREG("TPL",D,NAME)=ID,^QZREG("TPL","ID",ID)=D_"^"_NAME
 S NEW="" F I=1:1:REF S ^QZREG("TPL",D,NAME,"F",I)=REF(I),NEW=NEW_$S(NEW="":"",1:",")_REF(I)
 D AUDIT^QZREGSV(0,"template "_NAME_" of user "_D,OLD,NEW,$S(WAS:"template edit",1:"template create"))
 TCOMMIT
 L -^QZREG("TPL",D)
 S RES(0)="Filed: template "_NAME_$S(WAS:" changed",1:"")_" for "_$$LS^QZREGU(OWNER)_", "_REF_$S(REF=1:" field.",1:" fields.")
 Q
DELETE(L,RES) ;delete the templates the lines name: "NAME [id] for USER (DUZ)"
 N I,X,O,C,ID,IDS,N,D,T,OLD,J
 S I="" F  S I=$O(L(I)) Q:I=""  S X=L(I),O=$F(X," ["),C=$S(O:$F(X,"] for ",O),1:0) I C S ID=$E(X,O,C-7) I ID?1.18N S IDS(+ID)=""
 I '$D(IDS) S RES(0)="Not filed: the list names no template to delete" Q
 S N=0 TSTART ():SERIAL
 S ID=0 F  S ID=$O(IDS(ID)) Q:'ID  S X=$G(^QZREG("TPL","ID",ID)) I X'="" D
 . S D=+X,T=$P(X,"^",2) Q:$G(^QZREG("TPL",D,T))'=ID
 . S OLD="",J=0 F  S J=$O(^QZREG("TPL",D,T,"F",J)) Q:'J  S OLD=OLD_$S(OLD="":"",1:",")_^(J)
 . K ^QZREG("TPL",D,T),^QZREG("TPL","ID",ID) S N=N+1
 . D AUDIT^QZREGSV(0,"template "_T_" of user "_D,OLD,"","template delete")
 TCOMMIT
 S RES(0)=$S(N:"Filed: "_N_$S(N=1:" template",1:" templates")_" deleted.",1:"Not filed: none of the listed templates is on file any more")
 Q
 ;
MANUL(RES,P) ;RPC QZ REG MANUL: add or take off template users and managers
 N L,I,X,ADD,DEL,REST,W,CH,LEFT,D,OK,K Q:'$$MGR(.RES,"QZ REG MANUL")
 I $D(P)<10!'$$ORDERED(.P,.L) D REFUSE^QZREGU(.RES,"QZ REG MANUL takes a list of user lines") Q
 S OK=1,I="" F  S I=$O(L(I)) Q:I=""  D  Q:'OK
 . S X=L(I),ADD=$E(X,1,4)="Add-",DEL=$E(X,1,4)="Del-" Q:'ADD&'DEL
 . S REST=$E(X,5,$L(X)),W=$$RESOLVE(REST)
 . I 'W S OK=0 D REFUSE^QZREGU(.RES,"Nothing changed: no single user is "_$$LS^QZREGU($$TRIM^QZREGU(REST))) Q
 . I W=DUZ,DEL!($E(REST)'="*") S OK=0 D REFUSE^QZREGU(.RES,"Nothing changed: you cannot take yourself off the managers") Q
 . I '$D(CH(W)) S CH(W)=1_"^"_$$MGR^QZREGU(W)
 . S $P(CH(W),"^")=ADD
 . S $P(CH(W),"^",2)=$S(ADD&($E(REST)="*"):1,1:0)
 Q:'OK
 S LEFT=0,D=0 F  S D=$O(^XUSEC($$KEYNAME^QZREGINS,D)) Q:'D  I '$D(CH(D))!$P($G(CH(D)),"^",2) S LEFT=LEFT+1
 S D=0 F  S D=$O(CH(D)) Q:'D  I '$$MGR^QZREGU(D),$P(CH(D),"^",2) S LEFT=LEFT+1
 I 'LEFT D REFUSE^QZREGU(.RES,"Nothing changed: the site would be left without a manager") Q
 S K=$$KEYNAME^QZREGINS
 TSTART ():SERIAL
 S D=0 F  S D=$O(CH(D)) Q:'D  D
 . N WT,WM,NT,NM S WT='$D(^QZREG("USER",D,"NOT TEMPLATE USER")),WM=$$MGR^QZREGU(D),NT=+CH(D),NM=$P(CH(D),"^",2)
 . Q:WT=NT&(WM=NM)
 . I NT K ^QZREG("USER",D,"NOT TEMPLATE USER")
 . I 'NT S ^QZREG("USER",D,"NOT TEMPLATE USER")=""
 . I NM S ^XUSEC(K,D)=""
 . I 'NM K ^XUSEC(K,D)
 . D AUDIT^QZREGSV(0,"user "_D,$$STATE(WT,WM),$$STATE(NT,NM),"users")
 TCOMMIT
 D ULINES(1,.RES)
 Q
STATE(T,M) Q $S('T:$S(M:"manager, not a template user",1:"not a template user"),M:"template user, manager",1:"template user")
