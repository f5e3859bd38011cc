10 DLG NEW "d","dialog"
20 DLG NEW "d.h","helptext"
30 DLG SET "d.h.topic","intro";S
40 DLG SET "d.h.file","";S2
50 PRINT S;S2
60 DLG SET "d.h.file","app.hlp"
70 DLG SET "d.h.topic","INTRO"
80 DLG SET "d.h.topic","?ntro"
90 DLG GET "d.h.forw",F$
100 DLG GET "d.h.backw",B$
110 DLG SET "d.h.topic","After";S
120 DLG SET "d.h.cy",1
130 DLG SET "d.h.cx",4
140 DLG GET "d.h.link",L$
150 PRINT F$;"|";B$;"|";S;L$
160 END
