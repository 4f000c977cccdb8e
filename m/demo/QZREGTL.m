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
SITE ;the reference server's demo station number and user settings
 ; mumps -run SITE^QZREGTL "STATION CLERKDUZ MGRDUZ FORM"
 N A S A=$ZCMDLINE
 S $P(^DIC(4,1,99),"^")=$P(A," ")
 D EN^QZREGINS
 D USER^QZREGINS($P(A," ",2),0,$P(A," ",4)),USER^QZREGINS($P(A," ",3),1,$P(A," ",4))
 Q
