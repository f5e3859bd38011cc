100 REM BM2 with an INTEGER counter (this dialect has no INTEGER declaration)
110 PRINT "S"
120 K=0
130 K=K+1
140 IF K<2000000 THEN 130
150 PRINT "E"
160 END
