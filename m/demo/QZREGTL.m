QZREGTL ;ZEL/REG - test set-up: the demo data of the reference server, through FileMan ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; mumps -run PATIENTS^QZREGTL FILE: one patient a line, tab-separated:
 ; DFN, NAME, SEX, DATE OF BIRTH (MM/DD/YYYY), SSN, PHONE, STREET, CITY, STATE, ZIP
 Q
PATIENTS N FILE,L,T,N,BAD,CUT S FILE=$ZCMDLINE,T=$C(9),(N,BAD,CUT)=0,DUZ=.5,DUZ(0)="@",U="^"
 D DT^DICRW
 O FILE:(READONLY):5 E  W "cannot open ",FILE,! S $ZTRAP="" ZHALT 2
 F  U FILE R L:5 Q:$ZEOF  I L'="" D ONE(L) S N=N+1
 C FILE U $P W "loaded ",N-BAD," patients",! I CUT W CUT," of them without their CITY (longer than 15 characters)",!
 I BAD W BAD," refused",! ZHALT 1
 Q
ONE(L) N FDA,IEN,MSG,I,F S F=".01,.02,.03,.09,.131,.111,.114,.115,.116"
 S IEN(1)=+$P(L,T)
 F I=1:1:9 I $P(L,T,I+1)'="" S FDA(2,"+1,",$P(F,",",I))=$P(L,T,I+1)
 D UPDATE^DIE("E","FDA","IEN","MSG")
 ; VistA's CITY takes 15 characters, zelregd's 30: such a patient is filed without the city.
 I $D(MSG),$D(FDA(2,"+1,",.114)),$L(FDA(2,"+1,",.114))>15 K FDA(2,"+1,",.114),MSG S CUT=CUT+1 D UPDATE^DIE("E","FDA","IEN","MSG")
 I $D(MSG) S BAD=BAD+1 U $P W "patient ",+L,": ",$G(MSG("DIERR",1,"TEXT",1)),! U FILE
 Q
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
 ; Each code is checked here as the fields' input transforms check it and filed with its internal
 ; values (the state looked up once per state): the whole list in a few seconds.
 N FILE,L,T,N,BAD,FDA,IEN,MSG,ST,C,K S FILE=$ZCMDLINE,T=$C(9),(N,BAD)=0,DUZ=.5,DUZ(0)="@",U="^"
 D DT^DICRW,ZIPDD
 O FILE:(READONLY):5 E  W "cannot open ",FILE,! ZHALT 2
 F  U FILE R L:5 Q:$ZEOF  I L?5N1C.E D
 . S C=$P(L,T,2),K=$P(L,T,3),ST=$P(L,T,4)
 . I ST'="",'$D(ST(ST)) S ST(ST)=+$$FIND1^DIC(5,"","X",ST,"B")
 . I $L(C)>30!($L(K)>30)!(ST'=""&'$G(ST(ST))) S BAD=BAD+1 Q
 . K FDA,IEN,MSG S FDA(5.12,"+1,",.01)=$P(L,T) S:C'="" FDA(5.12,"+1,",1)=C
 . S:K'="" FDA(5.12,"+1,",3)=K S:ST'="" FDA(5.12,"+1,",2)=ST(ST)
 . D UPDATE^DIE("","FDA","IEN","MSG") I $D(MSG) S BAD=BAD+1 Q
 . S N=N+1
 C FILE U $P W "loaded ",N," postal codes",! W:BAD BAD," refused (a city longer than 30 characters or a state not in STATE)",!
 Q
