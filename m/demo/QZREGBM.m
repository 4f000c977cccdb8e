QZREGBM ;ZEL/REG - time the QZ REG procedures in-process (no broker, no network) ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; mumps -run ^QZREGBM "CALLS": each procedure CALLS times on random patients, as the demo clerk
 ; (DUZ 1) and the manager's as the first holder of the manager key; p50, p99 and max in
 ; microseconds. The first ten are the calls bench_server_reads makes of zelregd.
 N CALLS,MAX,K,MGR,CLERK S CALLS=+$ZCMDLINE S:CALLS<1 CALLS=1000
 S CLERK=1,MGR=+$O(^XUSEC("QZREG MANAGER",0)),DUZ=CLERK,DUZ(0)="@",DUZ(2)=1,U="^" D DT^DICRW
 S MAX=$P(^DPT(0),U,3)
 W $J("procedure",34),"      p50      p99      max  (microseconds)",!
 F K=1:1:14 D RUN(K)
 I MGR S DUZ=MGR F K=15:1:20 D RUN(K)
 S DUZ=CLERK D SAVES
 Q
PT() Q $R(MAX)+1
NAME(D) Q $P($G(^DPT(D,0)),U)
US() N H S H=$ZH Q $P(H,",",2)*1000000+$P(H,",",3)
RUN(K) ;procedure K, CALLS times; the arguments are made before the clock starts
 N I,T,A,B,D,P,R,XWBSEC
 F I=1:1:CALLS S D=$$PT,P(I)=$$ARG(K,D)
 D:K=3 NEWPT^QZREG(.R,"^ADMISSION")
 F I=1:1:CALLS K R,XWBSEC S A=$$US D ONE(K,P(I)) S B=$$US,T(B-A,I)="" I $G(XWBSEC)'="" W "refused: ",XWBSEC,! Q
 D SHOW($P($T(NAMES+K),";;",2),.T)
 Q
ARG(K,D) ;the argument of call K for patient D, as bench_server_reads makes it
 I K=2 Q D_"^ADMISSION"
 I K=3 Q "ADMISSION^"_D_"^"_$$NAME(D)
 I K=4 Q "2:^"_$E($$NAME(D),1,$F($$NAME(D),",")) ; surname, comma and first initial
 I K=5 Q $E($$NAME(D))
 I K=6 Q $S(D#2:"78701",1:"10001")
 I K=9 Q "^1^"_D
 I K=11 Q "2:^"_$P($$NAME(D),",")
 I K=12 Q "4:^^^"_$$GET1^DIQ(2,D_",",.131)
 I K=13 Q "3:^^"_$$GET1^DIQ(2,D_",",.03)
 I K=14 Q "1:"_$E($$NAME(D))_$E($P($G(^DPT(D,0)),U,9),6,9)
 I K=16 Q $P("DEMOG^II^NK1","^",D#3+1)
 Q ""
ONE(K,P) I K=1 D MAIN^QZREG(.R) Q
 I K=2 D NEWPT^QZREG(.R,P) Q
 I K=3 D GPD^QZREG(.R,P) Q
 I K=4!(K>10&(K<15)) D ALIST^QZREGPS(.R,"",P,"") Q
 I K=5 D ALIST^QZREGPS(.R,P,"","") Q
 I K=6 D ZIP^QZREG(.R,P) Q
 I K=7 D PF^QZREG(.R,"DIC(5,") Q
 I K=8 D MF^QZREG(.R,"1^^ADMISSION") Q
 I K=9 D GPDM^QZREG(.R,P) Q
 I K=10 D MISC^QZREG(.R,"") Q
 I K=15 D GRPLIST^QZREGMG(.R) Q
 I K=16 D FLDGRP^QZREGMG(.R,P) Q
 I K=17 D FLDGRP^QZREGMG(.R,"") Q
 I K=18 D MU^QZREGMG(.R) Q
 I K=19 D UL^QZREGMG(.R) Q
 I K=20 D TFILE^QZREGMG(.R) Q
 Q
NAMES ;;the procedures in the order of K
 ;;QZ REG MAIN
 ;;QZ REG NEW PT
 ;;QZ REG GPD
 ;;QZ REG ALIST, name prefix
 ;;QZ REG ALIST, initial letter
 ;;QZ REG ZIP
 ;;QZ REG PF
 ;;QZ REG MF
 ;;QZ REG GPDM
 ;;QZ REG MISC
 ;;QZ REG ALIST, surname (200 rows)
 ;;QZ REG ALIST, phone
 ;;QZ REG ALIST, date of birth
 ;;QZ REG ALIST, one box A1234
 ;;QZ REG GRP LIST
 ;;QZ REG FLD BY GRP, a group
 ;;QZ REG FLD BY GRP, every field
 ;;QZ REG MU
 ;;QZ REG UL
 ;;QZ REG TFILE
SAVES ;an edit of REMARKS on a patient loaded in this session, as the client saves it
 N I,T,A,B,D,L,R,XWBSEC
 F I=1:1:CALLS D  Q:$G(XWBSEC)'=""
 . S D=$$PT K R D GPD^QZREG(.R,"ADMISSION^"_D_"^")
 . K L,R,XWBSEC S L(1)="REMARKS^.091^BENCH "_I_"^"_D
 . S A=$$US D SAVE^QZREGSV(.R,.L) S B=$$US,T(B-A,I)=""
 . I $G(XWBSEC)'="" W "refused: ",XWBSEC,!
 D SHOW("QZ REG SAVE (one field)",.T)
 Q
SHOW(NAME,T) N N,K,V,I,P50,P99 S N=0,K="" F  S K=$O(T(K)) Q:K=""  S I="" F  S I=$O(T(K,I)) Q:I=""  S N=N+1,V(N)=K
 Q:'N  S I=N*99+99\100 S:I>N I=N S P50=V(N+1\2),P99=V(I)
 W $J(NAME,34),"  ",$J(P50,7),"  ",$J(P99,7),"  ",$J(V(N),7),!
 Q
