10 DLG LOAD "main.dlg"
20 DLG GET "main.w",W
30 DLG GET "main.h",H
40 DLG GET "main.ok.text",T$
50 DLG GET "main.g.c.w",C
60 PRINT W;H;T$;C
70 END
