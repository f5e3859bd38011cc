10 DLG NEW "d","dialog";S
20 PRINT S;
30 DLG NEW "D","dialog";S
40 PRINT S;
50 DLG NEW "d.x","frob";S
60 PRINT S;
70 DLG NEW "q.x","pushbutton";S
80 PRINT S;
90 DLG NEW "d.b","pushbutton";S
100 DLG NEW "d.b.c","pushbutton";S
110 PRINT S;
120 DLG SET "d.tit",1;S
130 PRINT S;
140 DLG SET "d.x","a";S
150 PRINT S;
160 DLG SET "d.border",9;S
170 PRINT S;
180 DLG NEW "e","dialog"
190 DLG NEW "e.t","statictext"
200 DLG SET "e.t.focus",1;S
210 PRINT S;
220 DLG DEL "nosuch";S
230 PRINT S;
240 DLG GET "d.b.class",N;S
250 PRINT S
260 FOR I=1 TO 48
270 DLG NEW "f"&VAL$(I),"dialog"
280 NEXT I
290 DLG NEW "last","dialog";S
300 PRINT S
310 DLG NEW "d","dialog"
320 END
