10 DLG CALL FUNCTION "f"(1,"x"),R;S
20 PRINT S;
30 DLG CALL METHOD "m","d";S
40 PRINT S;
50 DLG HELP "intro";S
60 PRINT S;
70 DLG NEW "d","dialog"
80 DLG GET ".driver",D$
90 DLG SET ".driver",""
100 DLG GET ".first",F$
110 PRINT LEN(D$);LEN(F$)
120 DLG STOP
130 DLG STOP
140 DLG GET ".async_status",A
150 PRINT A
160 DLG SET ".driver","nosuchserver";S
170 PRINT S
180 DLG CALL RULE "r","d"
190 END
