100 DIM C$[60]
110 C$="  127.0.0.1:PORT2/SHOP"
120 DBOPEN (B$,"secret",1,S(*))
130 DBOPEN (C$,"secret",1,S(*))
140 DBBEGIN ("both",1,S(*))
150 R$=CHR$(9)&CHR$(0)&CHR$(0)&CHR$(0)&"Both      Places  "
160 DBPUT (B$,"CUSTOMERS",1,S(*),"@",R$)
170 DBPUT (C$,"CUSTOMERS",1,S(*),"@",R$)
180 DBCOMMIT (1,S(*))
190 PRINT S(0);S(2)
200 END
