QZREGTQ ;ZEL/REG - test only: what the store holds, for end-to-end tests to check; not for a site ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; mumps -run RUN^QZREGTQ "FACT<tab>ARG<tab>...": one line per row, columns separated by tabs.
 ; The arguments are data only (compared, used as subscripts of fixed globals), never executed.
 Q
RUN N A,F,T,U S U="^",T=$C(9),A=$ZCMDLINE,F=$P(A,T)
 S DUZ=.5,DUZ(0)="@",DT=$$DT^XLFDT
 I F="patients" D PATIENTS Q
 I F="field" D FIELD(+$P(A,T,2),$P(A,T,3)) Q
 I F="entries" D ENTRIES(+$P(A,T,2),$P(A,T,3)) Q
 I F="policies" D POLICIES(+$P(A,T,2)) Q
 I F="audit" D AUDIT(+$P(A,T,2)) Q
 I F="template" D TEMPLATE($P(A,T,2)) Q
 I F="manager" D MANAGER($P(A,T,2)) Q
 W "unknown fact",! ZHALT 2
 ;
ISO(X) ;a FileMan date as YYYY-MM-DD (YYYY-MM, YYYY when imprecise)
 Q:'(X?7N.E) X
 N Y S Y=$E(X,1,3)+1700
 Q:'$E(X,4,5) Y  Q:'$E(X,6,7) Y_"-"_$E(X,4,5)
 Q Y_"-"_$E(X,4,5)_"-"_$E(X,6,7)
ROW(C) ;write the row C(1..n)
 N I F I=1:1:$O(C(""),-1) W:I>1 T W $G(C(I))
 W !
 Q
 ;
PATIENTS ;DFN, name, ID/HRN, date of birth, sex, SSN, by DFN
 N D,C S D=0 F  S D=$O(^DPT(D)) Q:'D  I $D(^DPT(D,0)) K C D  D ROW(.C)
 . S C(1)=D,C(2)=$$GET1^DIQ(2,D_",",.01),C(3)=$$HRN^QZREGU(D),C(4)=$$ISO($$GET1^DIQ(2,D_",",.03,"I"))
 . S C(5)=$$GET1^DIQ(2,D_",",.02,"I"),C(6)=$$GET1^DIQ(2,D_",",.09,"I")
 Q
FIELD(D,R) ;one field of a patient: internal, then external
 N C Q:'D  Q:'$$KNOWN^QZREGU(R)  Q:R[";"
 S C(1)=$$GET1^DIQ(2,D_",",R,"I"),C(2)=$$GET1^DIQ(2,D_",",R) D ROW(.C)
 Q
ENTRIES(D,R) ;the number of entries of multiple R of patient D; of every multiple of every patient when D is 0
 N N,P,F,OUT,S S N=0
 I D S S=$$SUBFILE^QZREGU(R) I S D MULT^QZREGU(D,R,.OUT) S P="" F  S P=$O(OUT("ORD",P)) Q:P=""  S N=N+1
 I 'D S P=0 F  S P=$O(^DPT(P)) Q:'P  S F=0 F  S F=$O(^DD(2,F)) Q:'F  I $$SUBFILE^QZREGU(F) K OUT D MULT^QZREGU(P,F,.OUT) S S="" F  S S=$O(OUT("ORD",S)) Q:S=""  S N=N+1
 W N,!
 Q
POLICIES(D) ;the patient's policies, oldest first: company, policy number, group plan, type of plan, coverage,
 ;guarantor, signature on file, employer, billing address, address 2, city, county, state, ZIP, effective,
 ;expiration date
 N OUT,E,I,C,K,X Q:'D
 D MULT^QZREGU(D,.3121,.OUT)
 S E="" F  S E=$O(OUT("ORD",E)) Q:E=""  S I=OUT("ORD",E) K C D  D ROW(.C)
 . S X=$G(^QZREG("INS",D,E))
 . S C(1)=$G(OUT(2.312,I,.01,"E")),C(2)=$G(OUT(2.312,I,7.02,"E")),C(3)=$P(X,U),C(4)=$$NAMEOF(355.1,$P(X,U,2))
 . S C(5)=$$NAMEOF(355.2,$P(X,U,3)),C(6)=$$UP^QZREGU($G(OUT(2.312,I,6,"E"))),C(7)=$P(X,U,4)
 . S C(8)=$G(OUT(2.312,I,2.015,"E")),C(9)=$G(OUT(2.312,I,2.02,"E")),C(10)=$G(OUT(2.312,I,2.03,"E"))
 . S C(11)=$G(OUT(2.312,I,2.05,"E")),C(12)=$P(X,U,5),C(13)=$G(OUT(2.312,I,2.06,"E")),C(14)=$G(OUT(2.312,I,2.07,"E"))
 . S C(15)=$$ISO($G(OUT(2.312,I,8,"I"))),C(16)=$$ISO($G(OUT(2.312,I,3,"I")))
 Q
NAMEOF(FILE,IEN) Q:'IEN "" Q $$GET1^DIQ(FILE,IEN_",",.01)
AUDIT(D) ;the package's audit, oldest first (of patient D, or all when 0): n, DUZ, DFN, field, old, new, action
 N N,A,C S N=0 F  S N=$O(^QZREG("AUDIT",N)) Q:'N  S A=^QZREG("AUDIT",N) I 'D!($P(A,U,3)=D) K C D  D ROW(.C)
 . S C(1)=N,C(2)=$P(A,U,2),C(3)=$P(A,U,3),C(4)=$P(A,U,4),C(5)=$P(A,U,5),C(6)=$P(A,U,6),C(7)=$P(A,U,7)
 Q
TEMPLATE(NM) ;the users who hold a template of this name
 N D S D=0 Q:NM=""  Q:$L(NM)>30
 F  S D=$O(^QZREG("TPL",D)) Q:'D  I $D(^QZREG("TPL",D,NM)) W D,!
 Q
MANAGER(NM) ;1 when the user of this name holds the manager key, 0 when not; nothing for no such user
 N D Q:NM=""  Q:$L(NM)>35
 S D=$O(^VA(200,"B",NM,0)) Q:'D
 W $$MGR^QZREGU(D),!
 Q
