100 DIM C$[60]
110 C$=B$
120 DBLOGON ("alice","wrong")
130 DBOPEN (B$,"secret",1,S(*))
140 PRINT S(0);S(5);S(8);S(9)
150 DBLOGON ("alice","wonder")
160 DBOPEN (B$,"secret",1,S(*))
170 PRINT S(0);B$[1,2]
180 DBOPEN (C$,"secret",3,S(*))
190 PRINT S(0);S(5);S(6);S(8);"[";C$[1,2];"]"
200 DBOPEN ("  ","secret",3,S(*))
210 PRINT S(0)
220 END
