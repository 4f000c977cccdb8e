QZREGBM ;ZEL/REG - time the QZ REG procedures in-process (no broker, no network) ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; mumps -run ^QZREGBM "CALLS": each procedure CALLS times on random patients; prints p50 and p99 in microseconds.
 N CALLS,MAX,I,D,R,T,NM,P,L,K S CALLS=+$ZCMDLINE S:CALLS<1 CALLS=1000
 S DUZ=1,DUZ(0)="@",DUZ(2)=1,U="^" D DT^DICRW
 S MAX=$P(^DPT(0),U,3)
 F K=1:1:9 D RUN(K)
 D SAVES
 Q
PT() Q $R(MAX)+1
SURNAME() Q $P($$GET1^DIQ(2,$$PT_",",.01),",")
PHONE() Q $$GET1^DIQ(2,$$PT_",",.131)
DOB() Q $$GET1^DIQ(2,$$PT_",",.03)
US() N H S H=$ZH Q $P(H,",",2)*1000000+$P(H,",",3)
RUN(K) ;procedure K, CALLS times
 N I,T,A,B,XWBSEC S T=0
 F I=1:1:CALLS K R,XWBSEC S A=$$US D ONE(K) S B=$$US,T(B-A,I)=""
 D SHOW($P("QZ REG MAIN^QZ REG NEW PT^QZ REG GPD^QZ REG ALIST name^QZ REG ALIST phone^QZ REG ALIST date of birth^QZ REG ZIP^QZ REG PF^QZ REG MF","^",K),.T)
 Q
ONE(K) I K=1 D MAIN^QZREG(.R) Q
 I K=2 D NEWPT^QZREG(.R,$$PT_"^ADMISSION") Q
 I K=3 D GPD^QZREG(.R,"ADMISSION^"_$$PT_"^") Q
 I K=4 D ALIST^QZREGPS(.R,"","2:^"_$$SURNAME,"") Q
 I K=5 D ALIST^QZREGPS(.R,"","4:^^^"_$$PHONE,"") Q
 I K=6 D ALIST^QZREGPS(.R,"","3:^^"_$$DOB,"") Q
 I K=7 D ZIP^QZREG(.R,"47849") Q
 I K=8 D PF^QZREG(.R,"DIC(11,") Q
 I K=9 D MF^QZREG(.R,"1^^ADMISSION") Q
 Q
SAVES ;an edit of REMARKS on a patient loaded in this session, as the client saves it
 N I,T,A,B,D,L,R,XWBSEC
 F I=1:1:CALLS D
 . S D=$$PT K R D GPD^QZREG(.R,"ADMISSION^"_D_"^")
 . K L,R,XWBSEC S L(1)="REMARKS^.091^BENCH "_I_"^"_D
 . S A=$$US D SAVE^QZREGSV(.R,.L) S B=$$US,T(B-A,I)=""
 . I $G(XWBSEC)'="" W "refused: ",XWBSEC,! Q
 D SHOW("QZ REG SAVE",.T)
 Q
SHOW(NAME,T) N N,K,V,I,P50,P99 S N=0,K="" F  S K=$O(T(K)) Q:K=""  S I="" F  S I=$O(T(K,I)) Q:I=""  S N=N+1,V(N)=K
 S I=N*99+99\100 S:I>N I=N S P50=V(N+1\2),P99=V(I)
 W $J(NAME,28),"  p50 ",$J(P50,7)," us  p99 ",$J(P99,7)," us  (",N," calls)",!
 Q
