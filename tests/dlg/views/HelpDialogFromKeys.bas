10 DLG NEW "Help","dialog"
20 DLG SET "Help.w",60
30 DLG SET "Help.h",12
40 DLG NEW "Help.Text","helptext"
50 DLG NEW "Help.Close","pushbutton"
60 DLG NEW "Help.Return","pushbutton"
70 DLG SET "Help.Text.file","app.hlp"
80 DLG HELP "nothing";S
85 DLG HELP "nothing"
90 PRINT S
100 DLG HELP "Intro"
110 DLG GET "Help.visible",V
120 DLG GET "Help.Text.topic",T$
130 DLG GET "Help.Text.cx",X
140 PRINT V;T$;X
150 END
