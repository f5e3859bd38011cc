10 OPTION BASE 1
20 DIM A$(3)[10],B$(2)[10],C$(2)[2]
30 A$(1)="one"
40 A$(2)="two"
50 DLG NEW "d","dialog"
60 DLG NEW "d.s","statictext"
70 DLG SET "d.s.text",A$(*)
80 DLG GET "d.s.text",T$
90 PRINT LEN(T$);T$[1,3];T$[5,7]
100 DLG GET "d.s.text",B$(*)
110 PRINT B$(1);"|";B$(2)
120 DLG SET "d.s.text","x"&CHR$(10)
130 DLG GET "d.s.text",B$(*)
140 PRINT B$(1);"|";B$(2);"|"
150 DLG GET "d.w",B$(*);S
160 PRINT S
170 ON ERROR GOTO 220
180 DLG SET "d.s.text","a"&CHR$(10)&"b"&CHR$(10)&"c"
190 DLG GET "d.s.text",B$(*);S
200 PRINT "NO"
210 END
220 PRINT ERRN;ERRL
230 IF ERRN=18 THEN END
240 DLG SET "d.s.text","abc"
250 DLG GET "d.s.text",C$(*);S
260 PRINT "NO"
