10 DLG NEW "d","dialog"
20 DLG NEW "d.e","edittext"
30 DLG SET "d.e.w",10
40 DLG SET "d.e.maxchars",5
50 DLG SET "d.e.rule",6
60 DLG NEW "d.f","edittext"
70 DLG SET "d.f.w",10
80 DLG NEW "d.b","pushbutton"
90 GOSUB 500
100 GOSUB 500
110 DLG SET "d.e.rule",0
120 GOSUB 500
130 END
500 DLG DO "d",E,P$
510 DLG GET "d.e.content",C$
520 PRINT E;P$;" ";C$
530 RETURN
