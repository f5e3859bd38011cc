10 DLG NEW "d","dialog"
20 DLG NEW "d.l","listbox"
30 DLG SET "d.l.w",10
40 DLG SET "d.l.h",6
50 DLG SET "d.l.content","b"&CHR$(10)&"a"&CHR$(10)&"c"
60 DLG GET "d.l.content",C$
70 DLG GET "d.l.vheight",H
80 DLG GET "d.l.length",L
90 DLG GET "d.l.line[2]",X$
100 PRINT LEN(C$);POS(C$,CHR$(10)&"c"&CHR$(10));H;L;X$
110 DLG SET "d.l.cy",1
120 DLG SET "d.l.cy",3;S
130 DLG GET "d.l.cy",Y
140 DLG SET "d.l.activeline",3
150 DLG GET "d.l.activeline",A
160 PRINT S;Y;A
170 DLG SET "d.l.add","z"
180 DLG SET "d.l.ins","new"
190 DLG SET "d.l.delln",1
200 DLG GET "d.l.content",C$
210 PRINT LEN(C$);C$[1,1];C$[3,5];C$[7,7];C$[9,9]
220 DLG SET "d.l.clear",0;S
230 DLG SET "d.l.clear",""
240 DLG GET "d.l.length",L
250 PRINT S;L
260 END
