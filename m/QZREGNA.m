QZREGNA ;ZEL/REG - procedures this package does not answer yet ;2027-01-03
 ;;1.0;ZEL PATIENT REGISTRATION;;
 ; Filed so a client gets a plain refusal, not a broker error, until each is written.
 Q
GRPLIST(RES) D MO(.RES,"QZ REG GRP LIST") Q
FLDGRP(RES,GRP) D MO(.RES,"QZ REG FLD BY GRP") Q
AHF(RES,LIST) D MO(.RES,"QZ REG AHF") Q
MU(RES) D MO(.RES,"QZ REG MU") Q
TM(RES,LIST) D MO(.RES,"QZ REG TM") Q
TFILE(RES) D MO(.RES,"QZ REG TFILE") Q
UL(RES) D MO(.RES,"QZ REG UL") Q
MANUL(RES,LIST) D MO(.RES,"QZ REG MANUL") Q
MO(RES,NAME) ;a manager's procedure: the manager check comes first, as in the reference server
 I '$$MGR^QZREGU(DUZ) D REFUSE^QZREGU(.RES,"User "_$P($G(^VA(200,DUZ,0)),"^")_" does not hold the manager level that "_NAME_" requires.") Q
 D NA(.RES,NAME)
 Q
NA(RES,NAME) D REFUSE^QZREGU(.RES,NAME_" is not available on this server yet") Q
