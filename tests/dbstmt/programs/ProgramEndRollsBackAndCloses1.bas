100 DBOPEN (B$,"secret",3,S(*))
110 DBBEGIN ("open",1,S(*))
120 R$=CHR$(4)&CHR$(0)&CHR$(0)&CHR$(0)&"Lost      Nowhere "
130 DBPUT (B$,"CUSTOMERS",1,S(*),"@",R$)
140 PRINT S(0)
150 END
