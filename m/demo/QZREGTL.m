QZREGTL ;ZEL/REG - test set-up: the demo data of the reference server, through FileMan ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; mumps -run PATIENTS^QZREGTL FILE: one patient a line, tab-separated:
 ; DFN, NAME, SEX, DATE OF BIRTH (MM/DD/YYYY), SSN, PHONE, STREET, CITY, STATE, ZIP
 Q
PATIENTS N FILE,L,T,N,BAD,CUT,F,I,LOC,PTR,DIK,DA,IO S FILE=$ZCMDLINE,T=$C(9),(N,BAD,CUT)=0,DUZ=.5,DUZ(0)="@",U="^"
 ; The values are zelregd's, checked there against the same dictionary. They are filed in internal
 ; form where the dictionary keeps each field, after the field's own input transform accepted them,
 ; and the whole file is then indexed once by ^DIK (B, SSN and the package's new-style indexes):
 ; one UPDATE^DIE a patient took 1.6 ms, mostly FileMan's per-call validation and index set-up.
 D DT^DICRW
 S F=".01,.02,.03,.09,.131,.111,.114,.115,.116"
 F I=1:1:9 S LOC(I)=$$LOC(2,$P(F,",",I)) I LOC(I)="" W "PATIENT has no field ",$P(F,",",I),! ZHALT 2
 O FILE:(READONLY):5 E  W "cannot open ",FILE,! ZHALT 2
 F  U FILE R L:5 Q:$ZEOF  I L'="" D ONE(L)
 C FILE U $P
 I N S DIK="^DPT(",(IO,IO(0))="" D IXALL^DIK
 W "loaded ",N," patients",! I CUT W CUT," of them without their CITY (longer than 15 characters)",!
 I BAD W BAD," refused",! ZHALT 1
 Q
ONE(L) ;one patient: DFN, then the values of the fields in F
 N DFN,I,V,X,FLD,ERR,GOT S DFN=$P(L,T),ERR=""
 I DFN'?1.15N!'DFN S ERR="not a patient number" G BAD
 I $D(^DPT(DFN)) S ERR="already filed" G BAD
 F I=1:1:9 S FLD=$P(F,",",I),V=$P(L,T,I+1) I V'="" D  Q:ERR'=""
 . S X=$$INT(2,FLD,V,DFN) I X'="" S GOT(I)=X Q
 . ; VistA's CITY takes 15 characters, zelregd's 30: such a patient is filed without the city.
 . I FLD=.114,$L(V)>15 S CUT=CUT+1 Q
 . S ERR=$P(^DD(2,FLD,0),U)_" '"_V_"' is not valid"
 I ERR="" F I=1:1:4 I '$D(GOT(I)) S ERR=$P(^DD(2,$P(F,",",I),0),U)_" is missing" Q
 I ERR'="" G BAD
 S I="" F  S I=$O(GOT(I)) Q:I=""  S $P(^DPT(DFN,$P(LOC(I),";")),U,$P(LOC(I),";",2))=GOT(I)
 S N=N+1
 Q
BAD S BAD=BAD+1 U $P W "patient ",DFN,": ",ERR,! U FILE
 Q
 ;
LOC(FILE,FLD) ;node;piece of a field from the dictionary ("" unless a plain piece of a node)
 N L S L=$P($G(^DD(FILE,FLD,0)),U,4)
 Q $S(L?1.E1";"1.N:L,1:"")
INT(FILE,FLD,V,DA) ;the internal value of external V, or "" when the dictionary refuses it
 ; A set by its code or its name, a pointer by the exact .01 of one entry; then the field's input
 ; transform from ^DD, as FileMan's VAL^DIE runs it (dictionary code, never the value), quietly.
 N D,T,C,I,X,Y,%DT,P,DIQUIET S D=^DD(FILE,FLD,0),T=$P(D,U,2),X=V,DIQUIET=1
 F  Q:T=""!("R*M"'[$E(T))  S T=$E(T,2,$L(T))
 I $E(T)="S" S C=$P(D,U,3),X="" F I=1:1:$L(C,";") S P=$P(C,";",I) I P[":",$P(P,":")=V!($P(P,":",2)=V) S X=$P(P,":") Q
 I $E(T)="S",X="" Q ""
 I $E(T)="P" S P=+$E(T,2,$L(T)) S:'$D(PTR(P,V)) PTR(P,V)=$$FIND1^DIC(P,"","X",V,"B") S X=PTR(P,V) Q:'X ""
 X $P(D,U,5,99) Q:'$D(X) ""
 Q X
 ;
INSURERS ;mumps -run INSURERS^QZREGTL FILE: one INSURANCE COMPANY name a line
 N FILE,L,FDA,IEN,MSG S FILE=$ZCMDLINE,DUZ=.5,DUZ(0)="@",U="^"
 D DT^DICRW
 O FILE:(READONLY):5 E  W "cannot open ",FILE,! ZHALT 2
 F  U FILE R L:5 Q:$ZEOF  I L'="" K FDA,MSG,IEN S FDA(36,"+1,",.01)=L D UPDATE^DIE("E","FDA","IEN","MSG") I $D(MSG) U $P W L,": ",$G(MSG("DIERR",1,"TEXT",1)),! U FILE
 C FILE
 Q
LIST ;mumps -run LIST^QZREGTL "FILE<tab>NAME<tab>ROOT<tab>PATH": a file of names the site has and the platform lacks
 ;(TYPE OF PLAN 355.1, TYPE OF INSURANCE COVERAGE 355.2), made with the platform's own minimal DD and
 ;filled with the reference server's entries, one name a line
 N A,F,NM,GL,PATH,L,FDA,IEN,MSG,N,T S A=$ZCMDLINE,DUZ=.5,DUZ(0)="@",U="^",N=0,T=$C(9)
 S F=+$P(A,T),NM=$P(A,T,2),GL=$P(A,T,3),PATH=$P(A,T,4,99)
 D DT^DICRW
 I '$D(^DD(F,.01,0)) S ^DIC(F,0)=NM_U_F D PFILE^ZZKITDD(F,GL)
 O PATH:(READONLY):5 E  W "cannot open ",PATH,! ZHALT 2
 ; internal values: the reference list's names may be longer than the minimal DD's 30 characters
 F  U PATH R L:5 Q:$ZEOF  I L'="" K FDA,MSG,IEN S FDA(F,"+1,",.01)=L D UPDATE^DIE("","FDA","IEN","MSG") S N=N+1 I $D(MSG) U $P W L,": ",$G(MSG("DIERR",1,"TEXT",1)),! U PATH
 C PATH
 Q
SITE ;the reference server's demo station number and user settings
 ; mumps -run SITE^QZREGTL "STATION CLERKDUZ MGRDUZ FORM"
 N A S A=$ZCMDLINE
 S $P(^DIC(4,1,99),"^")=$P(A," ")
 D EN^QZREGINS
 D USER^QZREGINS($P(A," ",2),0,$P(A," ",4)),USER^QZREGINS($P(A," ",3),1,$P(A," ",4))
 Q
 ;
ZIPDD ;a POSTAL CODE file (5.12) as sites have it: .01 POSTAL CODE, 1 CITY, 2 STATE, 3 COUNTY
 ; The test platform has none. VistA's COUNTY points to COUNTY CODE (5.13); here it is the name.
 Q:$D(^DD(5.12,.01,0))
 N Q S Q=""""
 S ^DIC(5.12,0)="POSTAL CODE^5.12",^DIC(5.12,0,"GL")="^XIP(5.12,",^DIC("B","POSTAL CODE",5.12)=""
 S ^XIP(5.12,0)="POSTAL CODE^5.12^0^0"
 S ^DD(5.12,0)="FIELD^^3^4",^DD(5.12,0,"NM","POSTAL CODE")="",^DD(5.12,0,"IX","B",5.12,.01)="",^DD(5.12,"IX",.01)=""
 S ^DD(5.12,.01,0)="POSTAL CODE^RF^^0;1^K:X'?5N X",^DD(5.12,.01,3)="Answer with the 5-digit ZIP code."
 S ^DD(5.12,.01,1,0)="^.1",^DD(5.12,.01,1,1,0)="5.12^B"
 S ^DD(5.12,.01,1,1,1)="S ^XIP(5.12,"_Q_"B"_Q_",$E(X,1,30),DA)="_Q_Q
 S ^DD(5.12,.01,1,1,2)="K ^XIP(5.12,"_Q_"B"_Q_",$E(X,1,30),DA)"
 S ^DD(5.12,1,0)="CITY^F^^0;2^K:$L(X)>30!($L(X)<1) X"
 S ^DD(5.12,2,0)="STATE^P5'^DIC(5,^0;3^Q",^DD(5,0,"PT",5.12,2)=""
 S ^DD(5.12,3,0)="COUNTY^F^^0;4^K:$L(X)>30!($L(X)<1) X"
 S ^DD(5.12,"B","POSTAL CODE",.01)="",^DD(5.12,"B","CITY",1)="",^DD(5.12,"B","STATE",2)="",^DD(5.12,"B","COUNTY",3)=""
 S ^DD(5.12,"GL",0,1,.01)="",^DD(5.12,"GL",0,2,1)="",^DD(5.12,"GL",0,3,2)="",^DD(5.12,"GL",0,4,3)=""
 Q
ZIPS ;mumps -run ZIPS^QZREGTL FILE: one code a line, tab-separated: zip, city, county, state
 ; Filed in internal form after each field's input transform, then indexed once by ^DIK.
 N FILE,L,T,N,BAD,I,E,X,V,F,OK,LOC,PTR,DIK,DA,IO S FILE=$ZCMDLINE,T=$C(9),(N,BAD)=0,DUZ=.5,DUZ(0)="@",U="^"
 D DT^DICRW,ZIPDD
 ; columns zip, city, county, state -> fields .01, 1, 3, 2
 S F=".01,1,3,2" F I=1:1:4 S LOC(I)=$$LOC(5.12,$P(F,",",I))
 S E=$P(^XIP(5.12,0),U,3)
 O FILE:(READONLY):5 E  W "cannot open ",FILE,! ZHALT 2
 F  U FILE R L:5 Q:$ZEOF  I L?5N1C.E D
 . K V S OK=1 F I=1:1:4 S X=$P(L,T,I) I X'="" S X=$$INT(5.12,$P(F,",",I),X,E+1) S:X="" OK=0 S:X'="" V(I)=X
 . I 'OK!'$D(V(1)) S BAD=BAD+1 Q
 . S E=E+1,N=N+1 F I=1:1:4 I $D(V(I)) S $P(^XIP(5.12,E,$P(LOC(I),";")),U,$P(LOC(I),";",2))=V(I)
 C FILE U $P
 I N S DIK="^XIP(5.12,",(IO,IO(0))="" D IXALL^DIK
 W "loaded ",N," postal codes",! W:BAD BAD," refused (a city longer than 30 characters or a state not in STATE)",!
 Q
