10 ! FIND ALL and SORT BY over the 100 000 details of LINES (bench/db/workfile_bench.cpp
20 ! runs it against zanddbd; PORT is the server's port, WORK 1 runs the two statements).
30 DINTEGER S(9),Order_no,Cust_no,Work
50 DIM B$[60]
60 B$="  127.0.0.1:PORT/WFB"
70 Work=WORK
80 DBOPEN (B$,"",1,S(*))
90 DBASE IS B$
100 IN DATA SET "LINES" USE Order_no,Cust_no
110 CREATE "W",1,256
120 ASSIGN #1 TO "W"
130 WORKFILE IS #1;"LINES"
140 IF Work=0 THEN 170
150 FIND ALL
160 SORT BY Cust_no,Order_no
170 PRINT "done";WFLEN(#1)
180 END
