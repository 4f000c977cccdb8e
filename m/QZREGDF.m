QZREGDF ;ZEL/REG - field definitions kept in ^QZREG("DEF"), checked against ^DD at each use ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; ^QZREG("DEF",REF) holds what the field-definition line of a field reference is made of, beside
 ; the dictionary nodes it was made from. Each use compares those nodes with ^DD as it is now and
 ; makes the entry again when they differ, so a change to the dictionary by any means (FileMan's
 ; field editor, an install, a plain set) shows in the next answer. Killing ^QZREG("DEF") is safe.
 ; A record's pieces ($C(1)): file, field, sub-file (0 if none), kind (M multiple, D date,
 ; I shown as stored, E external through FileMan, G external from GETS), 1 for the SSN,
 ; caption, the line after the value (help^descriptor^sub-field count), first sub-field.
 Q
 ;
DEF(REF) ;the record of a field reference, "" when it names no field of PATIENT
 ; ^QZREG("DEF",REF) = 2 (this layout), ^DD(file,field,0), ^DD(file,field,3), $$MORE, the record:
 ; $C(2) between them. Nodes holding a $C(2) are never kept.
 N N,R,F,D,X,Y,C2 S C2=$C(2)
 I REF'?1.30(1N,1".",1";") Q $$MAKE(REF)
 S N=$G(^QZREG("DEF",REF))
 I $P(N,C2)=2 S R=$P(N,C2,5),F=$P(R,$C(1)),D=$P(R,$C(1),2) I $P(N,C2,2)=$G(^DD(F,D,0)),$P(N,C2,3)=$G(^DD(F,D,3)),$P(N,C2,4)=$$MORE(F,D,$P(N,C2,2)) Q R
 S R=$$MAKE(REF) I R="" K ^QZREG("DEF",REF) Q ""
 S F=$P(R,$C(1)),D=$P(R,$C(1),2),X=$G(^DD(F,D,0)),Y=$G(^DD(F,D,3))
 I (X_Y)'[C2 S ^QZREG("DEF",REF)=2_C2_X_C2_Y_C2_$$MORE(F,D,X)_C2_R
 Q R
 ;
MORE(F,D,X) ;what else of the dictionary the record depends on (X is node 0 of the field)
 ; whether the field and its output transform exist; a multiple's sub-file, first sub-field and
 ; count; the files above a sub-file
 N S,T,K,N,I S S=$D(^DD(F,D,0))_$D(^DD(F,D,2))
 S T=+$P(X,"^",2) I T S S=S_"|"_$D(^DD(T,0)),N=0,K=0 F  S K=$O(^DD(T,K)) Q:'K  S N=N+1 S:N=1 S=S_","_K
 I T S S=S_","_N
 I F'=2 S I=F F N=1:1:10 S I=+$G(^DD(I,0,"UP")) Q:'I  S S=S_"<"_I
 Q S
 ;
MAKE(REF) ;the record, from the dictionary
 N FILE,FLD,S,T,K,C
 Q:'$$SPLIT^QZREGU(REF,.FILE,.FLD) ""
 S S=$$SUBFILE^QZREGU(REF),T=$$TYPE^QZREGU(FILE,FLD),C=$C(1)
 S K=$S(S:"M",$E(T)="D":"D",$E(T)="F"&(T'["O")&'$D(^DD(FILE,FLD,2)):"I",$E(T)="S"!($E(T)="P")!($E(T)="N"):"E",1:"G")
 Q FILE_C_FLD_C_S_C_K_C_(FILE=2&(FLD=.09))_C_$$LS^QZREGU($P(^DD(FILE,FLD,0),"^"))_C_$$LS^QZREGU($G(^DD(FILE,FLD,3)))_"^"_$$DESC^QZREGU(FILE,FLD)_"^"_$$COUNT^QZREGU(FILE,FLD)_C_$S(S:$O(^DD(S,0)),1:"")
 ;
LINE(R,REF,V) ;the field-definition line of record R with value V
 Q $P(R,$C(1),6)_"^"_REF_"^"_$$LS^QZREGU(V)_"^"_$P(R,$C(1),7)
CAPTION(R) Q $P(R,$C(1),6)
 ;
FIELDS(DUZ,FORM,P) ;P(1..P) = the known field references of FORM ("S^name" or "T^name"), P(i,0) their records
 N N,I,R,X K P S P=0,N=$P(FORM,"^",2)
 I $P(FORM,"^")="S" S I=0 F  S I=$O(^QZREG("FORM",N,"F",I)) Q:'I  S R=^(I),X=$$DEF(R) I X'="" S P=P+1,P(P)=R,P(P,0)=X
 I $P(FORM,"^")="T" S I=0 F  S I=$O(^QZREG("TPL",+DUZ,N,"F",I)) Q:'I  S R=^(I),X=$$DEF(R) I X'="" S P=P+1,P(P)=R,P(P,0)=X
 Q
 ;
VALUES(DFN,P,V) ;V(i) = the shown value of field P(i) (record P(i,0)) for patient DFN
 ; One GETS^DIQ in internal form for every field, a multiple's entries too; an external form only
 ; where the dictionary needs one (sets, pointers, numbers, output transforms). What the session
 ; saw of each single field goes in ^TMP("QZREG",$J,"LOADED"), for the save's conflict check.
 N I,L,R,OUT,ERR,IENS,F,S,E,K,X,C,T S C=$C(1)
 K V,^TMP("QZREG",$J,"LOADED") F I=1:1:+$G(P) S V(I)=""
 Q:'DFN
 S IENS=DFN_",",L="",^TMP("QZREG",$J,"LOADED")=DFN
 F I=1:1:P S R=P(I,0) I $P(R,C)=2 S L=L_$S(L="":"",1:";")_$P(R,C,2)_$S($P(R,C,3):"*",1:"")
 I L'="" D GETS^DIQ(2,IENS,L,"IN","OUT","ERR")
 I $D(ERR) D ONEBYONE(DFN,.P,.V) Q
 F I=1:1:P S R=P(I,0) I $P(R,C)=2 D
 . S F=$P(R,C,2),S=$P(R,C,3)
 . I 'S S X=$G(OUT(2,IENS,F,"I")) S:P(I)'[";"&(P(I)'=.3121) ^TMP("QZREG",$J,"LOADED",P(I))=X S V(I)=$$SHOW(R,X,2,IENS) Q
 . ; a multiple shows the first sub-field of its last entry
 . S E="",K=0 F  S E=$O(OUT(S,E)) Q:E=""  I +E>K S K=+E,T=E
 . Q:'K  S F=$P(R,C,8) Q:F=""  S R=$$DEF(S_";"_F) Q:R=""
 . S V(I)=$$SHOW(R,$G(OUT(S,T,F,"I")),S,T)
 Q
ONEBYONE(DFN,P,V) ;as VALUES, a field at a time (when the one GETS^DIQ reports an error)
 N I,VALS
 F I=1:1:P S V(I)=$$SHOWN^QZREGU(DFN,P(I),.VALS) I P(I,0)'="",P(I)'[";",'$P(P(I,0),$C(1),3),P(I)'=.3121 S ^TMP("QZREG",$J,"LOADED",P(I))=$$GET1^DIQ(2,DFN_",",P(I),"I")
 Q
SHOW(R,X,FILE,IENS) ;internal value X of record R's field as the client shows it
 N K,Y,QZMSG,DIERR Q:X="" ""
 I $P(R,$C(1),5),X?9N Q $E(X,1,3)_"-"_$E(X,4,5)_"-"_$E(X,6,9)
 S K=$P(R,$C(1),4)
 I K="D" Q $$DATE^QZREGU(X)
 I K="I" Q $$LS^QZREGU(X)
 I K="E" S Y=$$EXTERNAL^DILFD(FILE,$P(R,$C(1),2),"",X,"QZMSG") Q $$LS^QZREGU(Y)
 Q $$LS^QZREGU($$GET1^DIQ(FILE,IENS,$P(R,$C(1),2)))
 ;
ENTRIES(FILE,RES) ;RES(0..n) = the .01 of every entry of FILE, in its "B" index's order
 ; The index is walked here when the .01 is plain free text in a piece of a node and the file has
 ; no screen: LIST^DIC took about 24 us an entry (2 ms for the 82 states). Else FileMan's lister.
 N G,CR,D,L,T,N,P,X,E,Z,C
 S G=$G(^DIC(FILE,0,"GL")),D=$G(^DD(FILE,.01,0)),L=$P(D,"^",4),T=$$TYPE^QZREGU(FILE,.01)
 I '(G?1"^"1.E&("(,"[$E(G,$L(G)))) S G=""
 I G=""!'$D(^DD(FILE,0,"IX","B",FILE,.01))!$D(^DD(FILE,0,"SCR"))!$D(^DD(FILE,.01,2))!($E(T)'="F")!(T["O")!(L'?1.E1";"1.N) D ENTRIES^QZREGU(FILE,.RES) Q
 ; the root is the dictionary's (^DIC), never the client's text
 S CR=$$CREF^DILF(G),N=$P(L,";"),P=$P(L,";",2),C=0
 S X="" F  S X=$O(@CR@("B",X)) Q:X=""  S E=0 F  S E=$O(@CR@("B",X,E)) Q:'E  D
 . S Z=$G(@CR@(E,N)) I Z="",'$D(@CR@(E,0)) Q
 . S RES(C)=$$LS^QZREGU($P(Z,"^",P)),C=C+1
 Q
