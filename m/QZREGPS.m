QZREGPS ;ZEL/REG - the patient search of the selection dialog ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; Each mode is a look-up in one of FileMan's indexes; the answer is ordered by name, then DFN.
 Q
 ;
ALIST(RES,LETTER,SEARCH,X) ;RPC QZ REG ALIST
 N U,HIT,MODE,REST,TEXT,LIM S U="^",LIM=200
 S LETTER=$$UP^QZREGU($$TRIM^QZREGU($G(LETTER))),SEARCH=$G(SEARCH)
 I LETTER'="" D:LETTER?1U NAMES(LETTER,.RES) Q
 S MODE=$S(SEARCH[":":$$TRIM^QZREGU($P(SEARCH,":")),1:""),REST=$P(SEARCH,":",2,$L(SEARCH,":"))
 S TEXT=$S(MODE?1N&(MODE>0)&(MODE<5):$P(REST,U,MODE),1:"")
 I MODE="5" D LAST(.HIT) D OUT(.HIT,.RES) Q
 I $$TRIM^QZREGU(TEXT)=""!$$PLACEHLD($$TRIM^QZREGU(TEXT)) Q
 I MODE="1" D LOOKUP(TEXT,.HIT)
 I MODE="2" D NAMES($$NAMEKEY^QZREGU(TEXT),.RES) Q
 I MODE="3" D DOB(TEXT,.HIT)
 I MODE="4" D PHONE(TEXT,.HIT)
 D OUT(.HIT,.RES)
 Q
 ;
PLACEHLD(T) Q $L(T)>1&($E(T)="<")&($E(T,$L(T))=">")
 ;
NAMES(P,RES) ;the answer to a name prefix alone, its lines made during the index walk
 ; The index is in the answer's order (name, then DFN) while each entry's index value is its name;
 ; an entry where they differ (a stale or cut index value) sends the search through HIT.
 N HIT,ST S ST=1 D PREFIX(P,.HIT,.ST,.RES) Q:ST
 K RES D:'$D(HIT) PREFIX(P,.HIT) D OUT(.HIT,.RES)
 Q
PREFIX(P,HIT,ST,RES) ;patients whose name starts with P (the "B" index); with ST, lines into RES
 ; The index is walked here and each row's three fields read where the dictionary keeps them:
 ; LIST^DIC spent 14 us a row before reading any field (about 9 ms for 200 rows at 100,000
 ; patients). A file screen or an output transform on these fields needs FileMan's lister.
 N I,X,D,C,L,N1,P1,N3,P3,N4,P4,NM,Z,R Q:P=""
 F I=.01,.03,.131 S L(I)=$P($G(^DD(2,I,0)),"^",4) I L(I)'?1.E1";"1.N!$D(^DD(2,I,2)) S C=1
 I $D(^DD(2,0,"SCR"))!$G(C) S ST=0 D LISTER(P,.HIT) Q
 S N1=$P(L(.01),";"),P1=$P(L(.01),";",2),N3=$P(L(.03),";"),P3=$P(L(.03),";",2),N4=$P(L(.131),";"),P4=$P(L(.131),";",2)
 S X=P,(C,R)=0 I $D(^DPT("B",X))<10 S X=$O(^DPT("B",X))
 F  Q:X=""  Q:$E(X,1,$L(P))'=P  D  Q:C'<LIM  S X=$O(^DPT("B",X))
 . S D=0 F  S D=$O(^DPT("B",X,D)) Q:'D  D  Q:C'<LIM
 . . S Z=$G(^DPT(D,0)) I Z="",'$D(^DPT(D,0)) Q
 . . S C=C+1,NM=$P($S(N1=0:Z,1:$G(^DPT(D,N1))),"^",P1) Q:NM=""
 . . S Z=$P($S(N3=0:Z,1:$G(^DPT(D,N3))),"^",P3)_"^"_$P($G(^DPT(D,N4)),"^",P4)
 . . I '$G(ST) S HIT(NM,D)=NM_"^"_Z Q
 . . I NM'=X S ST=0,C=LIM K RES Q
 . . S RES(R)=$$HRN^QZREGU(D)_" ("_D_")^"_$$LS^QZREGU(NM)_"^"_$$DATE^QZREGU($P(Z,"^"))_"^"_$$LS^QZREGU($P(Z,"^",2)),R=R+1
 Q
LISTER(P,HIT) ;the same through LIST^DIC
 N I K ^TMP("DILIST",$J)
 D LIST^DIC(2,"","@;.01;.03I;.131","P",LIM,"",P,"B","","","","QZERR")
 S I=0 F  S I=$O(^TMP("DILIST",$J,I)) Q:'I  D ADDROW(^TMP("DILIST",$J,I,0),.HIT)
 K ^TMP("DILIST",$J),QZERR
 Q
 ;
LOOKUP(TEXT,HIT) ;the one box: an ID/HRN, a whole SSN, or a name
 N T,D,OUT,ERR,I S T=$$UP^QZREGU($$TRIM^QZREGU(TEXT))
 I T?1"Z"1.N S D=+$E(T,2,$L(T)) I D,$$HRN^QZREGU(D)=T,$$DFN^QZREGU(D) D ADD(D,.HIT)
 I $TR(T,"0123456789- ")="" S D=$TR(T,"- ") I D?9N D
 . D FIND^DIC(2,"","@","XQ",D,LIM,"SSN","","","OUT","ERR")
 . F I=1:1:+$G(OUT("DILIST",0)) D ADD(+OUT("DILIST",2,I),.HIT)
 I T?4N D EXACT("S"_T,"QZS4",.HIT)
 I T?1U4N D EXACT("S"_$E(T,2,5),"QZS4",.HIT,$E(T))
 I T'?.E1N.E D PREFIX($$NAMEKEY^QZREGU(TEXT),.HIT)
 ; an ID may also be the policy number of an insurance policy (exact, as typed)
 D EXACT($$TRIM^QZREGU(TEXT),"QZPN",.HIT)
 Q
 ;
DOB(TEXT,HIT) ;patients born on a day (a numeric date that reads as a day either way round searches both),
 ;in a month or in a year; through the index QZDOB
 N X,Y,%DT,D,P,A,B
 S X=$$TRIM^QZREGU(TEXT),%DT="P" D ^%DT I Y>0 S D(Y\1)=""
 S P=$TR(X,"-.","//") I P?1.2N1"/"1.2N1"/"2.4N S A=+$P(P,"/"),B=+$P(P,"/",2) I A'=B,A>0,A<32,B>0,B<13 D
 . S X=B_"/"_A_"/"_$P(P,"/",3),%DT="P" D ^%DT I Y>0 S D(Y\1)=""
 S D="" F  S D=$O(D(D)) Q:D=""  D
 . I D#100 D EXACT(D,"QZDOB",.HIT) Q
 . D RANGE(D,$S(D#10000=0:D+9999,1:D+99),.HIT)
 Q
RANGE(LO,HI,HIT) ;patients whose date of birth is from LO to HI
 N FROM,I,V K ^TMP("DILIST",$J)
 S FROM(1)=LO-1,FROM=LO-1
 D LIST^DIC(2,"","@;.03I","P",LIM,.FROM,"","QZDOB","","","","QZERR")
 S I=0 F  S I=$O(^TMP("DILIST",$J,I)) Q:'I  S V=$P(^TMP("DILIST",$J,I,0),"^",2) Q:V>HI  I V'<LO D ADD(+^TMP("DILIST",$J,I,0),.HIT)
 K ^TMP("DILIST",$J),QZERR
 Q
 ;
PHONE(TEXT,HIT) ;patients by phone: the whole number, the start of it, or (seven digits) the local number
 N D S D=$$PHKEY^QZREGU(TEXT) Q:$L(D)<4
 I $L(D)'<10 D EXACT("P"_D,"QZPH",.HIT) Q
 D PART("P"_D,"QZPH",.HIT)
 I $L(D)=7 D EXACT("L"_D,"QZPL",.HIT)
 Q
EXACT(V,IX,HIT,INIT) ;patients whose index IX holds V; with INIT only names starting with it
 N OUT,ERR,I,D
 D FIND^DIC(2,"","@;.01;.03I;.131","XQP",V,LIM,IX,"","","OUT","ERR")
 S I=0 F  S I=$O(OUT("DILIST",I)) Q:'I  S D=OUT("DILIST",I,0) I $G(INIT)=""!($E($P(D,"^",2))=$G(INIT)) D ADDROW(D,.HIT)
 Q
PART(V,IX,HIT) ;patients whose index IX holds a value starting with V
 N I K ^TMP("DILIST",$J)
 D LIST^DIC(2,"","@","P",LIM,"",V,IX,"","","","QZERR")
 S I=0 F  S I=$O(^TMP("DILIST",$J,I)) Q:'I  D ADD(+^TMP("DILIST",$J,I,0),.HIT)
 K ^TMP("DILIST",$J),QZERR
 Q
 ;
LAST(HIT) ;the patient this user loaded last
 N D S D=+$G(^QZREG("USER",+DUZ,"LAST"))
 I D,$$DFN^QZREGU(D) D ADD(D,.HIT)
 Q
 ;
ADDROW(R,HIT) ;a packed row DFN^NAME^DOB (internal)^PHONE into the answer
 Q:'R  Q:$P(R,"^",2)=""
 S HIT($P(R,"^",2),+R)=$P(R,"^",2,4)
 Q
ADD(DFN,HIT) ;one patient into the answer, sorted by name then DFN
 N N Q:'DFN  S N=$$GET1^DIQ(2,DFN_",",.01) Q:N=""
 S HIT(N,DFN)=""
 Q
 ;
OUT(HIT,RES) ;the patient result lines: ID/HRN (key)^name^date of birth^phone
 N U,N,D,C,H,OUT,ERR S U="^",C=0,N=""
 F  S N=$O(HIT(N)) Q:N=""  S D=0 F  S D=$O(HIT(N,D)) Q:'D  Q:C'<LIM  S H=HIT(N,D) D
 . I H'="" S RES(C)=$$HRN^QZREGU(D)_" ("_D_")"_U_$$LS^QZREGU($P(H,U))_U_$$DATE^QZREGU($P(H,U,2))_U_$$LS^QZREGU($P(H,U,3)),C=C+1 Q
 . K OUT D GETS^DIQ(2,D_",",".01;.03;.131","IE","OUT","ERR")
 . S RES(C)=$$HRN^QZREGU(D)_" ("_D_")"_U_$$LS^QZREGU($G(OUT(2,D_",",.01,"E")))_U_$$DATE^QZREGU($G(OUT(2,D_",",.03,"I")))_U_$$LS^QZREGU($G(OUT(2,D_",",.131,"E")))
 . S C=C+1
 Q
