100 DIM C$[60],D$[60],E$[60]
110 C$=B$
120 D$=B$
130 E$=B$
140 DBOPEN (B$,"secret",1,S(*))
150 DBOPEN (C$,"secret",1,S(*))
160 DBOPEN (D$,"secret",8,S(*))
170 DBOPEN (E$,"secret",8,S(*))
180 PRINT S(0);E$[1,2];D$[1,2];C$[1,2];B$[1,2]
190 DBASE IS E$
200 PRINT "[";CURRDB$;"]"
210 DBCLOSE (E$,"",1,S(*))
220 PRINT S(0);"[";E$[1,2];"][";CURRDB$;"]"
230 DBASE IS E$
240 DBINFO (E$,"",402,S(*),R$)
250 PRINT S(0);S(5)
260 DIM T$(46)[60]
270 FOR J=0 TO 46
280 T$(J)=B$[3]
290 T$(J)="  "&T$(J)
300 DBOPEN (T$(J),"secret",8,S(*))
310 IF S(0)<>0 THEN PRINT "open";J;S(0)
320 NEXT J
330 PRINT T$(46)[1,2]
340 E$="  "&B$[3]
350 DBOPEN (E$,"secret",8,S(*))
360 PRINT S(0);S(5);S(6);"[";E$[1,2];"]"
370 DINTEGER Short(8)
380 DBOPEN (E$,"secret",8,Short(*))
390 PRINT "after"
400 DBOPEN ("SHOP","secret",8,S(*))
410 PRINT S(0)
420 END
