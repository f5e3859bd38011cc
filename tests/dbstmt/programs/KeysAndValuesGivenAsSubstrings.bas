100 DIM K$[10],V$[6]
110 DBOPEN (B$,"secret",1,S(*))
120 R$=CHR$(5)&CHR$(0)&CHR$(0)&CHR$(0)&"Smith     Oslo    "
130 DBPUT (B$,"CUSTOMERS",1,S(*),"@",R$)
140 P$=CHR$(1)&CHR$(0)&CHR$(0)&CHR$(0)&CHR$(5)&CHR$(0)&CHR$(0)&CHR$(0)&"ABCDEF"
150 P$=P$&CHR$(3)&CHR$(0)&RPT$(CHR$(0),12)
160 DBPUT (B$,"ORDERS",1,S(*),"@",P$)
170 PRINT S(0)
180 K$="ABCDEFGHIJ"
190 R$=""
200 DBGET (B$,"PARTS",7,S(*),"@",R$,K$[1,3])
210 PRINT "get K$[1,3]";S(0);"[";R$;"]"
220 DBGET (B$,"PARTS",7,S(*),"@",R$,K$[2,4])
230 PRINT "get K$[2,4]";S(0)
240 DBGET (B$,"PARTS",7,S(*),"@",R$,K$[8,10])
250 PRINT "get K$[8,10]";S(0)
260 V$="ABCDEF"
270 DBGET (B$,"PARTS",7,S(*),"@",R$,V$)
280 PRINT "get V$";S(0)
290 DBGET (B$,"PARTS",7,S(*),"@",R$,"ABCDEF")
300 PRINT "get literal";S(0)
310 V$="ABC"
320 DBGET (B$,"PARTS",7,S(*),"@",R$,V$)
330 PRINT "get short V$";S(0)
340 DBGET (B$,"PARTS",7,S(*),"@",R$,"ABC")
350 PRINT "get short literal";S(0)
360 DBFIND (B$,"ORDERS",1,S(*),"PART",K$[1,3])
370 PRINT "find K$[1,3]";S(0);S(5)
380 DBFIND (B$,"ORDERS",1,S(*),"PART",K$[8,10])
390 PRINT "find K$[8,10]";S(0)
400 DBFIND (B$,"ORDERS",1,S(*),"PART",V$)
410 PRINT "find short V$";S(0)
420 DBFIND (B$,"ORDERS",1,S(*),"PART","ABCDEF")
430 PRINT "find literal";S(0);S(5)
460 END
