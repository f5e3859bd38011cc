100 REM PRINT USING loop (the same work in the common dialect of other interpreters)
110 N=0
120 FOR R=1 TO 20000
130 X=R*1.25-7
140 PRINT USING "v######.##";X
150 N=N+1
160 NEXT R
170 PRINT N
180 END
