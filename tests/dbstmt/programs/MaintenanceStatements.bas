100 X=-1
110 DBOPEN (B$,"secret",1,S(*))
120 PRINT S(0)
130 DBCREATE (B$;"wrong")
140 DBCREATE (B$;"maint")
150 DBOPEN (B$,"secret",1,S(*))
160 PRINT S(0)
170 DBCREATE ("  127.0.0.1:PORT/SHOP";"maint")
180 DBCLOSE (B$,"",1,S(*))
190 DBERASE (B$;"maint","*")
200 DBERASE (B$;"maint","CUSTOMERS, nosuch")
210 DBPURGE (B$;"maint","PARTS")
212 DBOPEN (B$,"secret",1,S(*))
214 DBGET (B$,"PARTS",2,S(*),"@",R$)
216 PRINT "parts";S(0)
218 DBCLOSE (B$,"",1,S(*))
220 DBERASE (B$;"maint",X,"2")
230 PRINT "erase";X
240 DBERASE (B$;"maint","ORDERS",X)
250 PRINT "erase";X
260 DBPURGE (B$;"maint")
270 DBOPEN (B$,"secret",1,S(*))
280 PRINT S(0)
285 DBERASE (B$;"maint","2",X)
287 PRINT "erase";X
290 DBPASS B$,32 TO P$
300 DBPASS B$,3 TO P$
310 DBMAINT B$,"a" TO "b"
315 DBCREATE (B$;"maint",5)
320 END
