QZREGIN ;ZEL/REG - insurance blocks of a QZ REG SAVE: read, checked, filed in INSURANCE TYPE (2.312) ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; A policy is an entry of the patient's INSURANCE TYPE multiple pointing at INSURANCE COMPANY (36),
 ; with the policy fields that multiple has. What it has no field for (group plan text, type of plan,
 ; type of coverage, signature on file, billing county) is kept in ^QZREG("INS",DFN,entry).
 ; Block values are data only: matched, validated by VAL^DIE, filed; never executed.
 Q
 ;
 ; tag|pieces|reference (piece 2)|root (piece 5)|last (piece 6); pieces 0: SigonFile's own layout
TAGS ;;InsCo|6|2.312;.01|DIC(36,|0
 ;;GrpPlan|6|2.312;.18|IBA(355.3,|0
 ;;Policy#|6|2.312;1||0
 ;;PlanType|3|||
 ;;TypeCov|6|IBE(355.33;40.09|IBA(355.3,|0
 ;;EffDate|6|2.312;8||0
 ;;ExpDate|6|||0
 ;;SigonFile|0|||
 ;;Employer|6|2.312;2.015||0
 ;;BillingAddr|6|2.312;.02||0
 ;;BillAddr2|6|2.312;.03||0
 ;;BillPostalCode|6|2.312;.07||0
 ;;BillCity|6|2.312;.05||
 ;;BillCntyProv|6|||0
 ;;BillState|6|2.312;.06|DIC(5,|0
 ;;Guarantor|6|||0
 ;;
 ;
TAG(NAME) ;the layout of a tag, else ""
 N I,T S T="" F I=1:1 S T=$P($T(TAGS+I-1),";;",2) Q:T=""  Q:$P(T,"|")=NAME
 Q T
 ;
LINE(S,L,B,INB,WHY) ;one line inside block B: B(B,tag)=value; INB=0 at [EndInsurance]
 N U,T,V,OK,I,X S U="^"
 I L="[EndInsurance]" D  Q
 . F I=1:1 S X=$P($T(TAGS+I-1),";;",2) Q:X=""  I '$D(B(B,$P(X,"|"))),$P(X,"|")'="Guarantor" S WHY="line "_B(B)_": the insurance block lacks its "_$P(X,"|")_" line" Q
 . S INB=0
 S T=$$TAG($P(L,U)) I T="" S WHY="line "_S_": """_$$LS^QZREGU($P(L,U))_""" is no item of an insurance block" Q
 I $P(T,"|",2)=0 D  Q:WHY'=""
 . I $L(L,U)=2,$P(L,U,2)="Yes"!($P(L,U,2)="No") S V=$P(L,U,2) Q
 . I $L(L,U)=3,$P(L,U,2)="",$P(L,U,3)="" S V="" Q
 . S WHY="line "_S_": the SigonFile line must be SigonFile^Yes, SigonFile^No or SigonFile^^"
 I $P(T,"|",2)'=0 D  Q:WHY'=""
 . S OK=($L(L,U)=$P(T,"|",2))&($P(L,U,2)=$P(T,"|",3))
 . I OK,$P(T,"|",2)=6 S OK=($P(L,U,4)="")&($P(L,U,5)=$P(T,"|",4))&($P(L,U,6)=$P(T,"|",5))
 . I 'OK S WHY="line "_S_": the "_$P(T,"|")_" line has pieces that don't fit (a value may not contain ""^"")" Q
 . S V=$P(L,U,3)
 I $D(B(B,$P(T,"|"))) S WHY="line "_S_": the insurance block has two "_$P(T,"|")_" lines" Q
 S B(B,$P(T,"|"))=V
 Q
 ;
 ; --- the checks, in the order and with the words of the reference server ---
CHECK(B,DFN,WHY,POL,EMPTY) ;POL(n,name)=value to file (internal), POL(n,name,"E") its text
 N K,P,X,Z,D
 S EMPTY=0,K=0 F  S K=$O(B(K)) Q:'K  D  Q:WHY'=""
 . K P
 . D PTR(36,"company",$G(B(K,"InsCo")),.P) Q:WHY'=""
 . D TEXT("group plan",$G(B(K,"GrpPlan")),30,.P) Q:WHY'=""
 . D TEXT("policy number",$G(B(K,"Policy#")),30,.P) Q:WHY'=""
 . D PTR(355.1,"type of plan",$G(B(K,"PlanType")),.P) Q:WHY'=""
 . D PTR(355.2,"type of coverage",$G(B(K,"TypeCov")),.P) Q:WHY'=""
 . D DATE("effective date",$G(B(K,"EffDate")),.P) Q:WHY'=""
 . D DATE("expiration date",$G(B(K,"ExpDate")),.P) Q:WHY'=""
 . S P("signature on file")=$$UP^QZREGU($G(B(K,"SigonFile")))
 . D TEXT("employer",$G(B(K,"Employer")),35,.P) Q:WHY'=""
 . D TEXT("billing address",$G(B(K,"BillingAddr")),35,.P) Q:WHY'=""
 . D TEXT("billing address (cont)",$G(B(K,"BillAddr2")),35,.P) Q:WHY'=""
 . D TEXT("billing city",$G(B(K,"BillCity")),30,.P) Q:WHY'=""
 . D TEXT("billing county",$G(B(K,"BillCntyProv")),30,.P) Q:WHY'=""
 . S P("billing county")=$$UP^QZREGU(P("billing county"))
 . D PTR(5,"billing state",$G(B(K,"BillState")),.P) Q:WHY'=""
 . D GUAR($G(B(K,"Guarantor")),.P) Q:WHY'=""
 . S Z=$$TRIM^QZREGU($G(B(K,"BillPostalCode"))),D=$TR(Z,$TR(Z,"0123456789"))
 . I Z'="",$TR(Z,"0123456789- ")'=""!($L(D)'=5&($L(D)'=9)) S WHY="insurance postal code """_Z_""" is not a ZIP code" Q
 . S P("billing zip")=D
 . ; the form sends a block even when nothing was filled in (its effective date says NOW)
 . S X="" F  S X=$O(P(X)) Q:X=""  I X'="effective date",P(X)'="" Q
 . I X="" S EMPTY=EMPTY+1 Q
 . I P("company")="" S WHY="an insurance policy needs its insurance company" Q
 . I $$DAY(P("effective date")),$$DAY(P("expiration date")),P("expiration date")<P("effective date") S WHY="the insurance expiration date is before its effective date" Q
 . S X=$O(POL(""),-1)+1 M POL(X)=P
 Q
DAY(X) Q X?7N&(+$E(X,4,5))&(+$E(X,6,7))
 ;
TEXT(WHAT,X,MAX,P) ;a free text value
 N I S X=$$TRIM^QZREGU(X),P(WHAT)=X
 I $L(X)>MAX S WHY="insurance "_WHAT_" takes at most "_MAX_" characters" Q
 I X["""" S WHY="insurance "_WHAT_": double quotes are not allowed in a value" Q
 F I=1:1:$L(X) I $A(X,I)<32!($A(X,I)=127) S WHY="insurance "_WHAT_" may not hold control characters" Q
 Q
PTR(FILE,WHAT,X,P) ;an entry of FILE by its whole name, in any letter case
 N IEN,T S T=$$TRIM^QZREGU(X),P(WHAT)=""
 Q:T=""
 S IEN=$$BYNAME(FILE,T)
 I 'IEN S WHY="insurance "_WHAT_" """_X_""" is not an entry of its list; "_$$SAMPLE(FILE) Q
 S P(WHAT)=IEN,P(WHAT,"E")=$$GET1^DIQ(FILE,IEN_",",.01)
 Q
BYNAME(FILE,T) ;the first entry (by number) of FILE named T in any letter case, else 0
 N OUT,ERR,I,N,IEN,UT S IEN=0,UT=$$UP^QZREGU(T)
 Q:'$D(^DD(FILE,.01,0)) 0
 ; the "B" index holds names cut at 30 characters, so the names are compared whole after the look-up
 D FIND^DIC(FILE,"","@;.01","PQ",UT,"","B","","","OUT","ERR")
 F I=1:1:+$G(OUT("DILIST",0)) S N=OUT("DILIST",I,0) I $$UP^QZREGU($P(N,U,2))=UT,'IEN!(+N<IEN) S IEN=+N
 I 'IEN,UT'=T K OUT D FIND^DIC(FILE,"","@;.01","PQ",T,"","B","","","OUT","ERR") F I=1:1:+$G(OUT("DILIST",0)) S N=OUT("DILIST",I,0) I $$UP^QZREGU($P(N,U,2))=UT,'IEN!(+N<IEN) S IEN=+N
 Q IEN
SAMPLE(FILE) ;a few entries of a list, to show a refused clerk what it holds
 N N,I,T,C S (C,N)=0,T=""
 I $D(^DD(FILE,.01,0)) S C=+$P($G(^DIC(FILE,0)),U,4) I 'C N OUT,ERR D LIST^DIC(FILE,"","@","P","*","","","","","","OUT","ERR") S C=+$G(OUT("DILIST",0))
 I 'C Q "its reference list is empty on this server"
 N OUT,ERR D LIST^DIC(FILE,"","@;.01","P",3,"","","#","","","OUT","ERR")
 F I=1:1:+$G(OUT("DILIST",0)) S T=T_$S(T="":"",1:", ")_$$LS^QZREGU($P(OUT("DILIST",I,0),U,2))
 Q "it takes one of the "_C_" entries of its reference list, such as "_T
DATE(WHAT,X,P) ;a date through ^%DT, the FileMan date kept
 N T,%DT,Y S T=$$UP^QZREGU($$TRIM^QZREGU(X)),P(WHAT)=""
 Q:T=""
 ; NOW is today: the form's effective date is a day
 S:T="NOW"!(T="N") T="T"
 S %DT="X",X=T D ^%DT
 I Y>0 S P(WHAT)=Y\1,P(WHAT,"E")=$$FMTE^XLFDT(Y\1) Q
 S WHY="insurance "_WHAT_": "_$$NOTDATE(T)
 Q
NOTDATE(T) ;why a text ^%DT refused is not a date, in the reference server's words
 N M,D,YR,DET S T=$$UP^QZREGU($$TRIM^QZREGU(T)),DET="",M=$TR(T,"-","/")
 I M?1.2N1"/"1.2N1"/"2.4N D
 . S YR=+$P(M,"/",3),D=+$P(M,"/",2),M=+$P(M,"/")
 . I $L($P(T,"/",3))>2!($L($P(T,"-",3))>2),YR<1800!(YR>2200) S DET=": the year is out of range" Q
 . I M>12!(M=0&D) S DET=": there is no month "_M Q
 . I D>$$DIM(M,YR) S DET=": that month has no day "_D
 Q """"_T_""" is not a date"_DET
WORDS(FILE,FLD,V,MSG,ENTRY) ;a value FileMan refused, in the reference server's words where they say what the
 ;field takes (ENTRY: a field of a multiple's entry, which also says what the field takes); else FileMan's
 N T,C,N,X,Y,%DT,I,L,CH S T=$$TYPE^QZREGU(FILE,FLD),N=$P($G(^DD(FILE,FLD,0)),U)
 I FILE=2,FLD=.01 S X=$$NAMEWHY($$NAMEKEY^QZREGU(V)) Q:X'="" X
 I FILE=2,FLD=.09 S X=$TR($$TRIM^QZREGU(V),"- ") I X'?9N Q "SOCIAL SECURITY NUMBER takes 9 digits, not """_$$TRIM^QZREGU(V)_""""
 S V=$$TRIM^QZREGU(V)
 I $E(T)="P" S X=N_": """_V_""" is not an entry of its list" Q $S($G(ENTRY):X_"; "_$$SAMPLE(+$E(T,2,$L(T))),1:X)
 I $E(T)="S" D  Q $S($G(ENTRY):X_"; it takes "_CH,1:X)
 . S X=N_": """_V_""" is not one of its choices",C=$P(^DD(FILE,FLD,0),U,3),CH=""
 . F I=1:1:$L(C,";") S L=$P(C,";",I) I L[":" S CH=CH_$S(CH="":"",1:", ")_$P(L,":",2)
 I $E(T)="D" D  Q $S($G(ENTRY):X_"; it takes a date such as 1/2/1960, JAN 2,1960, T or T-3",1:X)
 . S %DT="TS",X=$S($$UP^QZREGU(V)="NOW":"T",1:V) D ^%DT
 . ; a date FileMan reads but the field refuses: the date of birth's range
 . I Y>0,FILE=2,FLD=.03 S X="DATE OF BIRTH must be after 12/31/1870 and not in the future" Q
 . S X=N_": "_$$NOTDATE(V)
 Q $$FMERR^QZREGSV(.MSG,"","")
NAMEWHY(X) ;what is wrong with a name (as names are kept), by the reference server's rules; "" when nothing
 I $TR(X,"ABCDEFGHIJKLMNOPQRSTUVWXYZ ',-")'="" Q "NAME may hold only letters, blanks, apostrophes, hyphens and one comma"
 I $L(X,",")'=2!($E(X)=",")!($E(X,$L(X))=",") Q "NAME must be written LAST,FIRST"
 I $L(X)<3!($L(X)>30) Q "NAME must be 3 to 30 characters long"
 Q ""
DIM(M,Y) Q $S(M=2:28+('(Y#4)&(Y#100)!'(Y#400)),M=4!(M=6)!(M=9)!(M=11):30,1:31)
GUAR(X,P) ;WHOSE INSURANCE (2.312;6) by the text the form offers, or its code
 N W,C,I,PC,CH,U S U="^",W=$$UP^QZREGU($$TRIM^QZREGU(X)),P("guarantor")=""
 Q:W=""
 S C=$P($G(^DD(2.312,6,0)),U,3),CH=""
 F I=1:1:$L(C,";") S PC=$P(C,";",I) I PC[":" D  Q:P("guarantor")'=""
 . I $$UP^QZREGU($P(PC,":",2))=W!($$UP^QZREGU($P(PC,":"))=W) S P("guarantor")=$P(PC,":"),P("guarantor","E")=$$UP^QZREGU($P(PC,":",2)) Q
 . S CH=CH_$S(CH="":"",1:", ")_$P(PC,":",2)
 Q:P("guarantor")'=""
 S WHY="insurance guarantor """_X_""" is not one of its choices; it takes "_CH
 Q
 ;
HAS(DFN,CO) ;1 when the patient has a policy of company CO (an INSURANCE COMPANY entry)
 N OUT,I D MULT^QZREGU(DFN,.3121,.OUT)
 S I="" F  S I=$O(OUT(2.312,I)) Q:I=""  Q:$G(OUT(2.312,I,.01,"I"))=CO
 Q I'=""
 ;
 ; --- filing, inside the save's transaction ---
 ; name -> field of 2.312; names with no field go to the package's node, piece by piece
FLDS ;;company|.01
 ;;policy number|7.02
 ;;effective date|8
 ;;expiration date|3
 ;;employer|2.015
 ;;billing address|2.02
 ;;billing address (cont)|2.03
 ;;billing city|2.05
 ;;billing state|2.06
 ;;billing zip|2.07
 ;;guarantor|6
 ;;
PKG ;;group plan|1
 ;;type of plan|2
 ;;type of coverage|3
 ;;signature on file|4
 ;;billing county|5
 ;;
FILE(DFN,POL,WHY,CHG) ;one entry of INSURANCE TYPE per policy, every value through VAL^DIE first
 N N,I,L,NM,F,V,E,FDA,IEN,MSG,OUT,IENS,PK,X
 S N=0 F  S N=$O(POL(N)) Q:'N  D  Q:WHY'=""
 . K FDA,IEN,MSG S IENS="+1,"_DFN_",",PK=""
 . F I=1:1 S L=$P($T(FLDS+I-1),";;",2) Q:L=""  S NM=$P(L,"|"),F=$P(L,"|",2),V=$G(POL(N,NM)) I V'="" D  Q:WHY'=""
 . . S E=$S($D(POL(N,NM,"E")):POL(N,NM,"E"),1:V)
 . . I NM="guarantor" S E=V
 . . ; a pointer by its entry number: a name two entries share would be ambiguous
 . . I $E($$TYPE^QZREGU(2.312,F))="P" S E="`"_V
 . . K OUT,MSG D VAL^DIE(2.312,IENS,F,"",E,.OUT,"","MSG")
 . . I $G(OUT)=U S WHY="insurance "_NM_": "_$$FMERR^QZREGSV(.MSG,"","") Q
 . . S FDA(2.312,IENS,F)=OUT
 . Q:WHY'=""
 . F I=1:1 S L=$P($T(PKG+I-1),";;",2) Q:L=""  S $P(PK,U,$P(L,"|",2))=$G(POL(N,$P(L,"|")))
 . K MSG D UPDATE^DIE("","FDA","IEN","MSG") I $D(MSG)!'$G(IEN(1)) S WHY=$$FMERR^QZREGSV(.MSG,"","") Q
 . I $TR(PK,U)'="" S ^QZREG("INS",DFN,IEN(1))=PK
 . S NM="" F  S NM=$O(POL(N,NM)) Q:NM=""  I POL(N,NM)'="" D
 . . S X=$S($D(POL(N,NM,"E")):POL(N,NM,"E"),1:POL(N,NM))
 . . D AUDIT^QZREGSV(DFN,"insurance "_NM,"",X,"add insurance") S CHG=CHG+1
 Q
