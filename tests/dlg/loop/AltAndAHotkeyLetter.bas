10 DLG NEW "d","dialog"
20 DLG NEW "d.c","checkbox"
30 DLG SET "d.c.text","&Paid"
40 DLG NEW "d.ok","pushbutton"
50 DLG SET "d.ok.text","&OK"
60 DLG NEW "d.no","pushbutton"
70 DLG SET "d.no.text","&No"
80 DLG SET "d.alt",274
90 DLG SET "d.ok.rule",4
100 GOSUB 500
110 GOSUB 500
120 DLG GET "d.c.active",A
130 PRINT A
140 END
500 DLG DO "d",E,P$
510 PRINT E;P$
520 RETURN
