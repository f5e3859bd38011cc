10 DLG NEW "d","dialog"
20 DLG NEW "d.c","checkbox"
30 DLG SET "d.c.text","&Paid"
40 DLG NEW "d.ok","pushbutton"
50 DLG SET "d.ok.text","&OK"
60 DLG NEW "d.no","pushbutton"
70 DLG SET "d.no.text","&No"
80 DLG SET "d.c.function","Bad"
90 DLG SET "d.c.evmask",2
95 ON ERROR GOTO 300
100 GOSUB 500
110 END
300 PRINT "ERR";ERRN;ERRL
310 DLG GET "d.focusobj",F$
320 PRINT F$
330 END
500 DLG DO "d",E,P$
510 PRINT E;P$
520 RETURN
800 DEF FNBad(P$,E)
810 RETURN 1/0
820 FNEND
