10 ! Fruit price list: DATA read in a FOR loop, a SUB call, decimal sums
20 PRINTER IS STDOUT
30 PRINT "Fruit price list"
40 PRINT RPT$("-",24)
50 Total=0
60 FOR I=1 TO 4
70   READ Item$,Price,Count
80   CALL Line_out(Item$,Price*Count)
90   Total=Total+Price*Count
100 NEXT I
110 PRINT RPT$("-",24)
120 CALL Line_out("Total",Total)
130 DATA "apples",1.25,4,"pears",2.35,2,"plums",0.75,10,"lemons",0.1,3
140 END
150 SUB Line_out(Name$,Amount)
160   PRINT UPC$(Name$[1,1])&Name$[2];TAB(16);Amount
170 SUBEND
