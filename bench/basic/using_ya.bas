100 REM PRINT USING loop (yabasic's form of the statement)
110 N=0
120 FOR R=1 TO 20000
130 X=R*1.25-7
140 PRINT "v"; : PRINT X USING "######.##"
150 N=N+1
160 NEXT R
170 PRINT N
180 END
