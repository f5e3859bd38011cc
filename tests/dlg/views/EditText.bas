10 DLG NEW "d","dialog"
20 DLG NEW "d.e","edittext"
30 DLG SET "d.e.maxchars",5
40 DLG SET "d.e.add","abc"
50 DLG SET "d.e.add","def";S
60 DLG GET "d.e.content",E$
70 DLG SET "d.e.cy",1;S2
80 PRINT S;E$;S2
90 DLG SET "d.e.maxchars",0
100 DLG SET "d.e.cx",1
110 DLG SET "d.e.ins","XY"
120 DLG GET "d.e.cx",X1
130 DLG SET "d.e.delch",1
140 DLG GET "d.e.cx",X2
150 DLG GET "d.e.content",E$
160 PRINT E$;X1;X2
170 DLG SET "d.e.deleol",0
180 DLG GET "d.e.content",E$
190 DLG GET "d.e.cx",X3
200 PRINT E$;X3
210 DLG SET "d.e.multiline",1
220 DLG SET "d.e.maxlines",2
230 DLG SET "d.e.add","one"
240 DLG SET "d.e.add","two";S
250 DLG SET "d.e.add","three";S2
260 DLG GET "d.e.vheight",V
270 PRINT S;S2;V
280 END
