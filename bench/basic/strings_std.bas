100 REM String loop (the same work in the common dialect of other interpreters)
115 N=0
120 FOR R=1 TO 20000
130 A$=""
140 FOR I=1 TO 40
150 A$=A$+CHR$(65+I-INT(I/26)*26)
160 NEXT I
170 N=N+LEN(A$)+INSTR(A$,"XYZ")
180 B$=MID$(A$,5,16)
190 N=N+LEN(B$)
200 NEXT R
210 PRINT N
220 END
