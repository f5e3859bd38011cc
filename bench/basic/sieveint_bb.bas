100 REM Sieve with INTEGER variables (a FOR loop here runs its body at least once: the inner loop is skipped by hand)
110 DIM F%(8191)
120 FOR R%=1 TO 100
130 C%=0
140 FOR I%=2 TO 8191
150 F%(I%)=1
160 NEXT I%
170 FOR I%=2 TO 8191
180 IF F%(I%)=0 THEN 230
190 C%=C%+1
195 IF I%+I%>8191 THEN 230
200 FOR J%=I%+I% TO 8191 STEP I%
210 F%(J%)=0
220 NEXT J%
230 NEXT I%
240 NEXT R%
250 PRINT C%
260 END
