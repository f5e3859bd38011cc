10 DLG NEW "d","dialog"
20 DLG NEW "d.l","listbox"
30 DLG SET "d.l.w",20
40 DLG SET "d.l.h",6
50 DLG SET "d.l.content","apple"&CHR$(10)&"  banana"&CHR$(10)&"(cherry)"&CHR$(10)&"avocado"
60 DLG SET "d.l.rule",9
70 DLG DO "d",E,P$
80 DLG GET "d.l.cy",Y
90 DLG GET "d.l.activeline",A
100 PRINT E;P$;Y;A
110 END
