10 DLG LOAD "two.dlg";S
20 DLG GET ".first",F$
30 PRINT S;LEN(F$)
40 DLG LOAD "deep.dlg";S
50 PRINT S
60 DLG LOAD "none.dlg";S
70 PRINT S
80 DLG LOAD "two.dlg"
90 END
