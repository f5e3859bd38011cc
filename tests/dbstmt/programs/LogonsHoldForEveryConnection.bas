100 DIM C$[60],D$[60]
110 C$="  127.0.0.1:PORT2/SHOP"
120 D$=B$
130 DBLOGON ("alice","wonder")
140 DBCREATE (B$;"maint")
150 DBOPEN (B$,"secret",1,S(*))
160 PRINT "open after create";S(0)
170 DBCLOSE (B$,"",1,S(*))
180 DBOPEN (B$,"secret",1,S(*))
190 PRINT "reopen after close";S(0)
200 DBCREATE (C$;"maint")
210 DBOPEN (C$,"secret",1,S(*))
220 PRINT "second server";S(0)
230 DBLOGON ("bob","builder")
240 DBOPEN (D$,"secret",8,S(*))
250 PRINT "new logon, connection in use";S(0);S(5);S(9)
260 DBLOGON ("alice","wonder")
270 DBOPEN (D$,"secret",8,S(*))
280 PRINT "alice again";S(0)
290 DBCLOSE (C$,"",1,S(*))
300 DBOPEN (C$,"secret",8,S(*))
310 PRINT "second server reopened";S(0)
320 END
