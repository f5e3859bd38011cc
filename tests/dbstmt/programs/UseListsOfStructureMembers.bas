100 TYPE Cust
110 DINTEGER No,Nos(1:2)
120 DIM Name$[10],City$[8],Tags$(1:3)[2]
130 END TYPE
140 NEW C AS Cust
150 DBOPEN (B$,"boss",1,S(*))
160 DBASE IS B$
170 IN DATA SET "CUSTOMERS" USE C.Nos(2),C.Name$,C.City$
180 C.Nos(2)=12
190 C.Name$="Smith"
200 C.City$="Oslo"
210 DBPUT (B$,"CUSTOMERS",1,S(*),"@",R$)
220 PRINT S(0);LEN(R$)
230 CALL Hex(R$)
240 IN DATA SET "SECRET" USE C.No,C.Tags$(*)
250 C.No=12
260 C.Tags$(1)="ab"
270 C.Tags$(3)="c"
275 R$=""
280 DBPUT (B$,"SECRET",1,S(*),"@",R$)
290 PRINT S(0);LEN(R$)
300 CALL Hex(R$)
310 C.No=0
320 C.Tags$(1)=""
330 C.Name$=""
340 DBGET (B$,"SECRET",7,S(*),"@",R$,12)
350 PRINT S(0);C.No;"[";C.Tags$(1);"][";C.Tags$(3)[1,1];"]";LEN(C.Tags$(3));NUM(C.Tags$(3)[2])
360 DBGET (B$,"CUSTOMERS",7,S(*),"@",R$,12)
370 PRINT S(0);C.Nos(2);"[";C.Name$;"]"
380 IN DATA SET "CUSTOMERS" USE C.No,C.Name$[1,5]
390 END
