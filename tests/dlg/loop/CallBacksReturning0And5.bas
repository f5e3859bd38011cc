10 DLG NEW "d","dialog"
20 DLG NEW "d.c","checkbox"
30 DLG SET "d.c.text","&Paid"
40 DLG NEW "d.ok","pushbutton"
50 DLG SET "d.ok.text","&OK"
60 DLG NEW "d.no","pushbutton"
70 DLG SET "d.no.text","&No"
80 DLG SET "d.ok.function","Act"
90 DLG SET "d.ok.evmask",4
91 DLG SET "d.no.function","Act"
92 DLG SET "d.no.evmask",6
100 GOSUB 500
110 END
500 DLG DO "d",E,P$
510 PRINT E;P$
520 RETURN
800 DEF FNAct(P$,E)
810 PRINT "CB ";P$;E
820 IF P$="d.ok" THEN RETURN 0
830 RETURN 5
840 FNEND
