10 DLG NEW "d","dialog"
20 DLG NEW "d.ok","pushbutton"
30 DLG SET "d.ok.text","&OK"
40 DLG GET "d.ok.w",W
50 DLG SET "d.w",20
60 DLG SET "d.x",-1
70 DLG GET "d.x",X
80 DLG SET "d.ok.x",-1
90 DLG GET "d.ok.x",Y
100 PRINT W;X;Y
110 DLG SET "d.ok.kbind[13]",5
120 DLG SET "d.ok.kbind[13]",6
130 DLG GET "d.ok.kbind",N
140 DLG GET "d.ok.kbind[1]",K
150 DLG GET "d.ok.kbind[2]",K2;S
160 PRINT N;K;S
170 DLG SET "d.ok.function","lower";S
180 DLG SET "d.ok.function","Good_1";S2
190 DLG GET "d.ok.function",F$
200 PRINT S;S2;F$
210 DLG SET "d.udata","kept"
220 DLG GET "d.udata",U$
230 DLG SET "d.ok.udata",42.6
240 DLG GET "d.ok.udata",U
250 DLG GET "d.ok.udata",V$
260 PRINT U$;U;V$
270 DLG GET "D.OK.CLASS",C$
280 DLG GET "d.ok.next",X$
290 PRINT C$;"|";X$;"|";LEN(X$)
300 END
