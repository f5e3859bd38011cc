10 REM String assignment and concatenation: limits, overlaps, errors
20 DIM A$[10],B$[5],C$[40],E$[1]
30 DIM S$(1:3)[4]
40 INTEGER K
50 ON ERROR GOSUB 900
60 FOR R=1 TO 3
70 PRINT "ROUND";R
80 A$=""
90 A$=A$&"xy"
100 A$=A$&A$
110 PRINT "[";A$;"]";LEN(A$)
120 A$=A$&A$
130 PRINT "[";A$;"]";LEN(A$)
140 B$="12345"
150 B$="123456"
160 B$=B$&""
170 B$=B$&"x"
180 PRINT "[";B$;"]"
190 A$="abcdef"
200 A$=A$[2]&A$
210 PRINT "[";A$;"]"
220 A$="<"&A$[1,4]
230 PRINT "[";A$;"]"
240 A$=A$[3,4]&"z"
250 PRINT "[";A$;"]"
260 C$=A$&B$
270 C$=C$&C$&C$
280 PRINT "[";C$;"]";LEN(C$)
290 C$=C$&C$
300 PRINT LEN(C$)
310 E$=""
320 E$=E$&""
330 E$=""&E$
335 E$="x"
340 E$="xy"
350 PRINT "[";E$;"]";LEN(E$)
360 A$=E$
370 PRINT "[";A$;"]";LEN(A$)
380 A$="0123456789"
390 B$=A$[2,3]
400 PRINT "[";B$;"]"
410 B$=A$[4;5]
420 PRINT "[";B$;"]"
430 B$=A$[8]
440 PRINT "[";B$;"]"
450 B$=A$[11]
460 PRINT "[";B$;"]";LEN(B$)
470 B$=A$[12]
480 B$=A$[0,2]
490 B$=A$[5,4]
500 PRINT "[";B$;"]";LEN(B$)
510 B$=A$[9,11]
520 B$=A$[R,R+1]&A$[R+2;1]
530 PRINT "[";B$;"]"
540 B$=A$[2,8]
550 PRINT "[";B$;"]"
560 A$[2,3]="QQ"
570 A$[9]="abc"
580 A$[2;3]=B$&"!"
590 PRINT "[";A$;"]"
600 A$="ab"
610 A$=A$[1,4]
620 PRINT "[";A$;"]";LEN(A$)
630 S$(2)="ab"
640 S$(2)=S$(2)&"cd"
650 S$(2)=S$(2)&"e"
660 S$(1)=S$(2)[2,3]
670 A$=S$(1)&S$(2)&S$(3)
680 S$(3)=A$[2]
690 PRINT "[";S$(1);"|";S$(2);"|";S$(3);"]";"[";A$;"]"
700 S$(R)=CHR$(64+R)&S$(R)
710 PRINT "[";S$(R);"]"
720 NEXT R
730 A$=""
740 FOR I=1 TO 12
750 A$=A$&CHR$(64+I*2-I)
760 NEXT I
770 PRINT "[";A$;"]";I
780 K=66
790 X=67.5
800 A$=CHR$(K)&CHR$(X)&CHR$(2.5+65)&CHR$(256+68)&CHR$(K*2-63)
810 PRINT "[";A$;"]"
820 A$=CHR$(1E10)
830 A$=CHR$(X*1E9)
840 B$=CHR$(70.49)
850 PRINT "[";A$;"][";B$;"]"
860 PRINT "DONE"
870 END
900 PRINT "ERROR";ERRN;ERRL
910 RETURN
