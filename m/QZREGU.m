QZREGU ;ZEL/REG - shared helpers of the QZ REG procedures ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 Q
 ;
REFUSE(RES,TEXT) ;answer with a refusal: the broker sends XWBSEC as its security packet
 K RES S XWBSEC=$E(TEXT,1,255)
 Q
 ;
LS(X) ;a text made safe for one piece of a line: no "^", no control characters, no double quotes
 ; one expression: it runs for every value of every answer
 Q $TR(X,$C(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,94,34),"                                  '")
 ;
TRIM(X) ;without leading and trailing blanks
 N C S C=" "_$C(9,10,13),X=$G(X)
 F  Q:X=""  Q:C'[$E(X)  S X=$E(X,2,$L(X))
 F  Q:X=""  Q:C'[$E(X,$L(X))  S X=$E(X,1,$L(X)-1)
 Q X
 ;
UP(X) Q $TR(X,"abcdefghijklmnopqrstuvwxyz","ABCDEFGHIJKLMNOPQRSTUVWXYZ")
 ;
MGR(DUZ) ;1 when the user holds the manager key
 Q $S($D(^XUSEC($$KEYNAME^QZREGINS,+DUZ)):1,1:0)
 ;
STATION() ;the station number of the user's division
 Q $P($G(^DIC(4,+$G(DUZ(2)),99)),"^")
 ;
 ; --- forms ---------------------------------------------------------------
FORM(DUZ,NAME) ;the form a request means: "S^name" (site form), "T^name" (user's template), or ""
 N N,F,T,C S NAME=$$TRIM($G(NAME))
 I NAME="" D  Q F
 . S F="" F C=$G(^QZREG("USER",+DUZ,"DEFAULT")),$G(^QZREG("SITE","DEFAULT FORM")) I C'="",F="" S F=$$FIND(DUZ,C)
 . I F="" S C=$O(^QZREG("FSEQ","")) I C'="" S F="S^"_^QZREG("FSEQ",C)
 Q $$FIND(DUZ,NAME)
FIND(DUZ,NAME) ;a site form or user template by name: exact spelling first, then any letter case
 N F,T,U S U="^"
 ; a form name is at most 30 characters; a longer text names none (and is never a subscript)
 I $L(NAME)>30 Q ""
 I NAME'="",$D(^QZREG("FORM",NAME)) Q "S^"_NAME
 I NAME'="",$D(^QZREG("TPL",+DUZ,NAME)) Q "T^"_NAME
 S T=$$UP(NAME)
 S F="" F  S F=$O(^QZREG("FORM",F)) Q:F=""  Q:$$UP(F)=T
 I F'="" Q "S^"_F
 S F="" F  S F=$O(^QZREG("TPL",+DUZ,F)) Q:F=""  Q:$$UP(F)=T
 I F'="" Q "T^"_F
 Q ""
DEFNAME(DUZ) ;the name of the user's default form
 Q $P($$FORM(DUZ,""),"^",2)
FIELDS(DUZ,FORM,REF) ;REF(1..REF) = the field references of FORM, in its order
 N P,R,N S N=0 K REF
 I $P(FORM,"^")="S" S P=0 F  S P=$O(^QZREG("FORM",$P(FORM,"^",2),"F",P)) Q:'P  S R=^(P) I $$KNOWN(R) S N=N+1,REF(N)=R
 I $P(FORM,"^")="T" S P=0 F  S P=$O(^QZREG("TPL",+DUZ,$P(FORM,"^",2),"F",P)) Q:'P  S R=^(P) I $$KNOWN(R) S N=N+1,REF(N)=R
 S REF=N
 Q
 ;
 ; --- the data dictionary -------------------------------------------------
 ; A field reference is ".01" for a PATIENT field, "2.01;.01" for a field of a multiple.
SPLIT(REF,FILE,FLD) ;1 when REF names a field of PATIENT or of one of its multiples
 N A,B S REF=$G(REF),FILE=0,FLD=0
 ; a field of PATIENT itself, the usual case, answered at once (this runs for every field of a form)
 I REF'[";" Q:'(REF?1.N!(REF?.N1"."1.N)) 0  S FILE=2,FLD=+REF Q:FLD'>0 0  Q $D(^DD(2,FLD,0))>0
 I REF[";" S A=$P(REF,";"),B=$P(REF,";",2)
 E  S A=2,B=REF
 I $L(REF,";")>2 Q 0
 I '(A?1.N!(A?.N1"."1.N)),'(B?1.N!(B?.N1"."1.N)) Q 0
 I '(B?1.N!(B?.N1"."1.N)) Q 0
 S FILE=+A,FLD=+B
 I FLD'>0 Q 0
 I '$D(^DD(FILE,FLD,0)) Q 0
 I '$$INPAT(FILE) Q 0
 Q 1
INPAT(FILE) ;1 when FILE is PATIENT or one of its multiples (at any depth)
 N I F I=1:1:10 Q:FILE=2  S FILE=+$G(^DD(FILE,0,"UP")) Q:'FILE
 Q FILE=2
KNOWN(REF) N FILE,FLD Q $$SPLIT(REF,.FILE,.FLD)
CAPTION(REF) N FILE,FLD Q:'$$SPLIT(REF,.FILE,.FLD) "" Q $P(^DD(FILE,FLD,0),"^")
TYPE(FILE,FLD) ;the type specifier without its leading R, *, M flags
 N T S T=$P($G(^DD(FILE,FLD,0)),"^",2)
 F  Q:T=""  Q:"R*M"'[$E(T)  S T=$E(T,2,$L(T))
 Q T
SUBFILE(REF) ;the sub-file number of a multiple field, else 0
 N FILE,FLD,T Q:'$$SPLIT(REF,.FILE,.FLD) 0
 S T=$P(^DD(FILE,FLD,0),"^",2)
 Q $S(+T&$D(^DD(+T,0)):+T,1:0)
DESC(FILE,FLD) ;the type descriptor the client builds from
 N T,S,C,I,R S T=$$TYPE(FILE,FLD),R=$P(^DD(FILE,FLD,0),"^",3)
 S S=$P(^DD(FILE,FLD,0),"^",2) I +S,$D(^DD(+S,0)) Q +S
 I $E(T)="D" Q "D"
 I $E(T)="N" Q $S($P(^DD(FILE,FLD,0),"^")["COUNTY":"F",1:"N")
 I $E(T)="S" S S="" F I=1:1:$L(R,";") S C=$P(R,";",I) I C[":" S S=S_C_";"
 I $E(T)="S" Q S
 I $E(T)="P" Q $S(R'="":R,1:"F")
 I $E(T)="W" Q "W"
 Q "F"
COUNT(FILE,FLD) ;the number of sub-fields of a multiple, else 0
 N S,F,N S S=$P(^DD(FILE,FLD,0),"^",2) Q:'S 0 Q:'$D(^DD(+S,0)) 0
 S N=0,F=0 F  S F=$O(^DD(+S,F)) Q:'F  S N=N+1
 Q N
DEFLINE(REF,V) ;one field-definition line: caption^reference^value^help^descriptor^multiple count
 N FILE,FLD,U S U="^" I '$$SPLIT(REF,.FILE,.FLD) Q ""
 Q $$LS($P(^DD(FILE,FLD,0),U))_U_REF_U_$$LS(V)_U_$$LS($G(^DD(FILE,FLD,3)))_U_$$DESC(FILE,FLD)_U_$$COUNT(FILE,FLD)
 ;
PTRFILE(ROOT) ;the file a pointer field of PATIENT (or its multiples) points to by global root ROOT, else 0
 N FILE,FLD,T,X S X=0
 Q:ROOT="" 0
 S FILE=2 D PTRSCAN Q:X X
 S FILE=2 F  S FILE=$O(^DD(FILE)) Q:'FILE!(FILE'<3)  I $$INPAT(FILE) D PTRSCAN Q:X
 Q X
PTRSCAN S FLD=0 F  S FLD=$O(^DD(FILE,FLD)) Q:'FLD  D  Q:X
 . S T=$$TYPE(FILE,FLD) Q:$E(T)'="P"  Q:$P(^DD(FILE,FLD,0),"^",3)'=ROOT
 . S X=+$E(T,2,$L(T))
 Q
ENTRIES(FILE,RES) ;RES(0..n) = the .01 of every entry of FILE, by name
 N I,N K ^TMP("DILIST",$J)
 D LIST^DIC(FILE,"","@;.01","P","*","","","B","","","","QZERR")
 S N=0,I=0 F  S I=$O(^TMP("DILIST",$J,I)) Q:'I  S RES(N)=$$LS($P(^TMP("DILIST",$J,I,0),"^",2)),N=N+1
 K ^TMP("DILIST",$J),QZERR
 Q
 ;
 ; --- patients ------------------------------------------------------------
DFN(KEY) ;the patient a key names, else 0
 S KEY=$$TRIM($G(KEY)) Q:'(KEY?1.18N) 0 Q:+KEY'>0 0
 Q $S($$GET1^DIQ(2,+KEY_",",.01)'="":+KEY,1:0)
NAMEKEY(X) ;a name as names are kept: upper case, single blanks, none beside the comma
 N Y,C,I S X=$$UP($$TRIM(X)),Y=""
 F I=1:1:$L(X) S C=$E(X,I) D
 . I C=" ",(Y=""!($E(Y,$L(Y))=" ")!($E(Y,$L(Y))=",")) Q
 . I C=",",$E(Y,$L(Y))=" " S Y=$E(Y,1,$L(Y)-1)
 . S Y=Y_C
 Q Y
BYNAME(NAME) ;the one patient with exactly this name; 0 none, -1 more than one
 N OUT,ERR
 D FIND^DIC(2,"","@","XQ",$$NAMEKEY(NAME),2,"B","","","OUT","ERR")
 Q $S(+$G(OUT("DILIST",0))=1:+OUT("DILIST",2,1),+$G(OUT("DILIST",0))>1:-1,1:0)
SHOWN(DFN,REF,VALS) ;the value of a field as the client shows it (VALS: what FORMVALS read, if it did)
 N FILE,FLD,OUT,ERR,S,E,IENS
 Q:'DFN "" Q:'$$SPLIT(REF,.FILE,.FLD) "" Q:FILE'=2 ""
 S S=$$SUBFILE(REF)
 I S D  Q $S(E:$$SUBVAL(DFN,REF,E,$O(^DD(S,0)),.OUT),1:"")
 . D MULT(DFN,REF,.OUT) S E=$O(OUT("ORD",""),-1)
 I $D(VALS(2,DFN_",",FLD)) Q $$FMT(2,FLD,$G(VALS(2,DFN_",",FLD,"I")),$G(VALS(2,DFN_",",FLD,"E")))
 D GETS^DIQ(2,DFN_",",FLD,"IE","OUT","ERR")
 Q $$FMT(2,FLD,$G(OUT(2,DFN_",",FLD,"I")),$G(OUT(2,DFN_",",FLD,"E")))
FORMVALS(DFN,VALS) ;the single-valued PATIENT fields of the session's form, in one GETS^DIQ
 N I,R,L,ERR K VALS Q:'DFN
 S L="",I=0 F  S I=$O(^TMP("QZREG",$J,"FIELDS",I)) Q:'I  S R=^(I) I R'[";",$$KNOWN(R),'$$SUBFILE(R) S L=L_$S(L="":"",1:";")_R
 Q:L=""
 D GETS^DIQ(2,DFN_",",L,"IE","VALS","ERR")
 Q
MULT(DFN,REF,OUT) ;the entries of a multiple: OUT(sub-file,IENS,field,"I"/"E"), OUT("ORD",entry)=IENS
 N FILE,FLD,ERR,I K OUT Q:'$$SPLIT(REF,.FILE,.FLD)  Q:FILE'=2
 D GETS^DIQ(2,DFN_",",FLD_"*","IE","OUT","ERR")
 S I="" F  S I=$O(OUT(+$$SUBFILE(REF),I)) Q:I=""  S OUT("ORD",+I)=I
 Q
SUBVAL(DFN,REF,E,F,OUT) ;the shown value of sub-field F of entry E
 N S,I S S=$$SUBFILE(REF) Q:'S ""
 I '$D(OUT) D MULT(DFN,REF,.OUT)
 S I=$G(OUT("ORD",E)) Q:I="" ""
 Q $$FMT(S,F,$G(OUT(S,I,F,"I")),$G(OUT(S,I,F,"E")))
FMT(FILE,FLD,I,E) ;internal I, external E -> the text the client shows
 N T Q:I="" ""
 I FILE=2,FLD=.09,I?9N Q $E(I,1,3)_"-"_$E(I,4,5)_"-"_$E(I,6,9)
 S T=$$TYPE(FILE,FLD)
 I $E(T)="D" Q $$DATE(I)
 Q $$LS(E)
DATE(X) ;a FileMan date as "JAN 02,1960", "JAN 1960", "1960"; a time as "@14:30"
 N Y,M,D,T
 Q:'(X?7N.1".".N) X
 S M=+$E(X,4,5),Y=$E(X,1,3)+1700 Q:M=0 Y
 S D=$E(X,6,7),M=$P("JAN^FEB^MAR^APR^MAY^JUN^JUL^AUG^SEP^OCT^NOV^DEC","^",M)
 I +D=0 Q M_" "_Y
 S Y=M_" "_D_","_Y,T=$P(X,".",2) Q:T="" Y
 S T=$E(T_"000000",1,6) Q Y_"@"_$E(T,1,2)_":"_$E(T,3,4)_$S(+$E(T,5,6):":"_$E(T,5,6),1:"")
 ;
LOADED(DFN,VALS) ;what this session has seen of a patient: the fields of the last form, as stored
 N I,R K ^TMP("QZREG",$J,"LOADED") Q:'DFN
 S ^TMP("QZREG",$J,"LOADED")=DFN
 S I=0 F  S I=$O(^TMP("QZREG",$J,"FIELDS",I)) Q:'I  S R=^(I) I R'[";",$$KNOWN(R),'$$SUBFILE(R),R'=.3121 D
 . S ^TMP("QZREG",$J,"LOADED",R)=$S($D(VALS(2,DFN_",",R)):$G(VALS(2,DFN_",",R,"I")),1:$$GET1^DIQ(2,DFN_",",R,"I"))
 Q
 ;
PHKEY(X) ;the digits of a phone number, without an extension or a leading 1 of eleven digits
 N D S X=$P($P($G(X),"x"),"X"),D=$TR(X,$TR(X,"0123456789"))
 I $L(D)=11,$E(D)=1 S D=$E(D,2,11)
 Q D
PHLOCAL(X) S X=$$PHKEY(X) Q $E(X,$L(X)-6,$L(X))
 ;
HRN(DFN) ;the ID/HRN shown for a patient
 Q "Z"_$TR($J(DFN,7)," ","0")
