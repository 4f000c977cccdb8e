QZREGINS ;ZEL/REG - post-install of the QZ REG package ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; Files the remote procedures in REMOTE PROCEDURE (8994), the context option
 ; "QZ PATIENT REGISTRATION" (19, type B), the manager key in SECURITY KEY (19.1)
 ; and the standard forms in ^QZREG. Running it again changes nothing.
 Q
EN ;post-install entry
 N U,CTX,I,L,N S U="^"
 S CTX=$$OPTION("QZ PATIENT REGISTRATION","Zel patient registration")
 F I=1:1 S L=$P($T(RPCS+I),";;",2) Q:L=""  D
 . S N=$$RPC($P(L,U),$P(L,U,2),$P(L,U,3),$P(L,U,4))
 . D LIST(CTX,N)
 D KEY,FORMS,GROUPS,INDEX
 I '$D(^QZREG("SITE","DEFAULT FORM")) S ^QZREG("SITE","DEFAULT FORM")="ADMISSION"
 Q
 ;
RPC(NAME,TAG,RTN,TYPE) ;file one REMOTE PROCEDURE; returns its number
 N N,U S U="^"
 L +^XWB(8994,0):10 E  Q 0
 S N=$O(^XWB(8994,"B",NAME,0))
 I 'N D
 . S N=$P($G(^XWB(8994,0)),U,3)+1 F  Q:'$D(^XWB(8994,N))  S N=N+1
 . S ^XWB(8994,"B",NAME,N)=""
 . S $P(^XWB(8994,0),U,3)=N,$P(^XWB(8994,0),U,4)=$P($G(^XWB(8994,0)),U,4)+1
 ; .01 name ^ .02 tag ^ .03 routine ^ .04 return type ^ .05 restricted
 S ^XWB(8994,N,0)=NAME_U_TAG_U_RTN_U_TYPE_U_"R"
 L -^XWB(8994,0)
 Q N
 ;
OPTION(NAME,TEXT) ;the broker option NAME (type B); made if missing
 N O,U S U="^"
 S O=$O(^DIC(19,"B",NAME,0)) Q:O O
 L +^DIC(19,0):10 E  Q 0
 S O=$P($G(^DIC(19,0)),U,3)+1 F  Q:'$D(^DIC(19,O))  S O=O+1
 S ^DIC(19,O,0)=NAME_U_TEXT_U_U_"B",^DIC(19,"B",NAME,O)=""
 S ^DIC(19,O,"RPC",0)="^19.05P^0^0"
 S $P(^DIC(19,0),U,3)=O,$P(^DIC(19,0),U,4)=$P($G(^DIC(19,0)),U,4)+1
 L -^DIC(19,0)
 Q O
 ;
LIST(O,N) ;list REMOTE PROCEDURE N in option O's RPC multiple
 N J,H,U S U="^"
 Q:'O!'N  Q:$D(^DIC(19,O,"RPC","B",N))
 S H=$G(^DIC(19,O,"RPC",0),"^19.05P^0^0")
 S J=$P(H,U,3)+1 F  Q:'$D(^DIC(19,O,"RPC",J))  S J=J+1
 S ^DIC(19,O,"RPC",J,0)=N,^DIC(19,O,"RPC","B",N,J)=""
 S $P(H,U,3)=J,$P(H,U,4)=$P(H,U,4)+1,^DIC(19,O,"RPC",0)=H
 Q
 ;
KEY ;the security key that makes a user a registration manager
 N K,U S U="^"
 Q:$O(^DIC(19.1,"B",$$KEYNAME,0))
 I '$D(^DIC(19.1,0)) S ^DIC(19.1,0)="SECURITY KEY^19.1I^0^0"
 S K=$P(^DIC(19.1,0),U,3)+1 F  Q:'$D(^DIC(19.1,K))  S K=K+1
 S ^DIC(19.1,K,0)=$$KEYNAME_U_"Zel registration manager",^DIC(19.1,"B",$$KEYNAME,K)=""
 S $P(^DIC(19.1,0),U,3)=K,$P(^DIC(19.1,0),U,4)=$P(^DIC(19.1,0),U,4)+1
 Q
KEYNAME() Q "QZREG MANAGER"
 ;
GRANT(DUZ) ;make user DUZ a registration manager, as a key is granted
 Q:'$G(DUZ)  Q:'$D(^VA(200,DUZ,0))
 S ^XUSEC($$KEYNAME,DUZ)=""
 Q
 ;
USER(DUZ,MGR,FORM) ;a registration user: the manager key when MGR, the default form FORM
 Q:'$G(DUZ)  Q:'$D(^VA(200,DUZ,0))
 I $G(MGR) D GRANT(DUZ)
 I '$G(MGR) K ^XUSEC($$KEYNAME,DUZ)
 I $G(FORM)'="" S ^QZREG("USER",DUZ,"DEFAULT")=FORM
 Q
 ;
INDEX ;the new-style indexes of PATIENT for the patient search (FileMan keeps them)
 D IX("QZDOB",.03,"","Patients by date of birth (QZ REG patient search)")
 D IX("QZPH",.131,"S X=""P""_$$PHKEY^QZREGU(X)","Patients by the digits of the residence phone (QZ REG)")
 D IX("QZPL",.131,"S X=""L""_$$PHLOCAL^QZREGU(X)","Patients by the local number of the residence phone (QZ REG)")
 D IX("QZS4",.09,"S X=""S""_$E(X,$L(X)-3,$L(X))","Patients by the last four digits of the SSN (QZ REG)")
 ; a whole-file index of INSURANCE TYPE (2.312): ^DPT("QZPN",policy number,DFN,entry)
 D IX("QZPN",7.02,"","Patients by the policy number (SUBSCRIBER ID) of a policy (QZ REG)",2.312)
 Q
IX(NAME,FLD,XFORM,DESCR,ROOT) ;one regular index of PATIENT on FLD (of sub-file ROOT, if given), its value
 ;stored through XFORM; made and built once
 N X,R,M
 Q:$O(^DD("IX","BB",2,NAME,0))
 S X("FILE")=2,X("NAME")=NAME,X("TYPE")="R",X("USE")="LS",X("EXECUTION")="F",X("ACTIVITY")="IR"
 I $G(ROOT) S X("ROOT FILE")=ROOT
 S X("SHORT DESCR")=DESCR,X("VAL",1)=FLD,X("VAL",1,"SUBSCRIPT")=1
 I XFORM'="" S X("VAL",1,"XFORM FOR STORAGE")=XFORM
 D CREIXN^DDMOD(.X,"S",.R,"","M")
 I $D(M) W "QZREGINS: the index ",NAME," was not made: ",$G(M("DIERR",1,"TEXT",1)),!
 Q
 ;
GROUPS ;the field groups and the order the manager's lists show fields in (data in QZREGGD)
 N I,L,R,U S U="^"
 K ^QZREG("ORDER"),^QZREG("GROUP")
 F I=1:1 S L=$P($T(DATA+I^QZREGGD),";;",2) Q:L=""  D
 . S R=$P(L,U),^QZREG("ORDER",I)=R,^QZREG("ORDER","B",R)=I
 . I $P(L,U,2)'="" S ^QZREG("GROUP",R)=$P(L,U,2)
 Q
 ;
FORMS ;the standard forms, unless the site has them already
 ; ^QZREG("FORM",NAME)=seq, ^QZREG("FORM",NAME,POS)=field reference, ^QZREG("FSEQ",seq)=NAME
 N I,L,F,R,S,P,U S U="^"
 F I=1:1 S L=$P($T(FORMDATA+I),";;",2) Q:L=""  D
 . S F=$P(L,U),R=$P(L,U,2)
 . I '$D(^QZREG("FORM",F)) D
 . . S S=$O(^QZREG("FSEQ",""),-1)+1,^QZREG("FORM",F)=S,^QZREG("FSEQ",S)=F,^QZREG("FORM",F,"NEW")=1
 . . ; forms and templates share one series of numbers, as the reference server's forms do
 . . S ^QZREG("FORM",F,"ID")=$I(^QZREG("FORMID"))
 . Q:'$G(^QZREG("FORM",F,"NEW"))
 . S P=$O(^QZREG("FORM",F,"F",""),-1)+1,^QZREG("FORM",F,"F",P)=R
 S F="" F  S F=$O(^QZREG("FORM",F)) Q:F=""  K ^QZREG("FORM",F,"NEW")
 Q
 ;
RPCS ;;name^tag^routine^return type (2 = array)
 ;;QZ REG MAIN^MAIN^QZREG^2
 ;;QZ REG NEW PT^NEWPT^QZREG^2
 ;;QZ REG GPD^GPD^QZREG^2
 ;;QZ REG SAVE^SAVE^QZREGSV^2
 ;;QZ REG ZIP^ZIP^QZREG^2
 ;;QZ REG ALIST^ALIST^QZREGPS^2
 ;;QZ REG PF^PF^QZREG^2
 ;;QZ REG MF^MF^QZREG^2
 ;;QZ REG GPDM^GPDM^QZREG^2
 ;;QZ REG MISC^MISC^QZREG^2
 ;;QZ REG GRP LIST^GRPLIST^QZREGMG^2
 ;;QZ REG FLD BY GRP^FLDGRP^QZREGMG^2
 ;;QZ REG AHF^AHF^QZREGMG^2
 ;;QZ REG MU^MU^QZREGMG^2
 ;;QZ REG TM^TM^QZREGMG^2
 ;;QZ REG TFILE^TFILE^QZREGMG^2
 ;;QZ REG UL^UL^QZREGMG^2
 ;;QZ REG MANUL^MANUL^QZREGMG^2
 ;;
FORMDATA ;;form^field: the standard forms, in the order each shows its fields
 ;;ADMISSION^.01
 ;;ADMISSION^.02
 ;;ADMISSION^.03
 ;;ADMISSION^.09
 ;;ADMISSION^1
 ;;ADMISSION^.05
 ;;ADMISSION^.08
 ;;ADMISSION^6
 ;;ADMISSION^2
 ;;ADMISSION^.092
 ;;ADMISSION^.093
 ;;ADMISSION^.111
 ;;ADMISSION^.112
 ;;ADMISSION^.116
 ;;ADMISSION^.114
 ;;ADMISSION^.115
 ;;ADMISSION^.117
 ;;ADMISSION^.131
 ;;ADMISSION^.134
 ;;ADMISSION^.133
 ;;ADMISSION^.211
 ;;ADMISSION^.212
 ;;ADMISSION^.213
 ;;ADMISSION^.218
 ;;ADMISSION^.216
 ;;ADMISSION^.217
 ;;ADMISSION^.219
 ;;ADMISSION^1901
 ;;ADMISSION^.301
 ;;ADMISSION^.3192
 ;;ADMISSION^.3121
 ;;ADMISSION^.091
 ;;DEMOGRAPHICS^.01
 ;;DEMOGRAPHICS^.02
 ;;DEMOGRAPHICS^.03
 ;;DEMOGRAPHICS^.09
 ;;DEMOGRAPHICS^.2405
 ;;DEMOGRAPHICS^.024
 ;;DEMOGRAPHICS^.05
 ;;DEMOGRAPHICS^.08
 ;;DEMOGRAPHICS^2
 ;;DEMOGRAPHICS^6
 ;;DEMOGRAPHICS^.2401
 ;;DEMOGRAPHICS^.2402
 ;;DEMOGRAPHICS^.2403
 ;;DEMOGRAPHICS^.092
 ;;DEMOGRAPHICS^.093
 ;;DEMOGRAPHICS^.111
 ;;DEMOGRAPHICS^.112
 ;;DEMOGRAPHICS^.116
 ;;DEMOGRAPHICS^.114
 ;;DEMOGRAPHICS^.115
 ;;DEMOGRAPHICS^.117
 ;;DEMOGRAPHICS^.1173
 ;;DEMOGRAPHICS^.131
 ;;DEMOGRAPHICS^.132
 ;;DEMOGRAPHICS^.134
 ;;DEMOGRAPHICS^.133
 ;;DEMOGRAPHICS^.07
 ;;DEMOGRAPHICS^.31115
 ;;NEXT OF KIN^.01
 ;;NEXT OF KIN^.03
 ;;NEXT OF KIN^.211
 ;;NEXT OF KIN^.224
 ;;NEXT OF KIN^.212
 ;;NEXT OF KIN^.2125
 ;;NEXT OF KIN^.213
 ;;NEXT OF KIN^.214
 ;;NEXT OF KIN^.218
 ;;NEXT OF KIN^.216
 ;;NEXT OF KIN^.217
 ;;NEXT OF KIN^.219
 ;;NEXT OF KIN^.21011
 ;;NEXT OF KIN^.2191
 ;;NEXT OF KIN^.2192
 ;;NEXT OF KIN^.2193
 ;;NEXT OF KIN^.2198
 ;;NEXT OF KIN^.2196
 ;;NEXT OF KIN^.2197
 ;;NEXT OF KIN^.2199
 ;;NEXT OF KIN^.331
 ;;NEXT OF KIN^.332
 ;;NEXT OF KIN^.333
 ;;NEXT OF KIN^.338
 ;;NEXT OF KIN^.336
 ;;NEXT OF KIN^.337
 ;;NEXT OF KIN^.339
 ;;
