10 LOAD DLL Mylib,2000
20 LOAD DLL Other,"base/dll/mylib.so",500
30 INTEGER R
40 Q$=CHR$(34)
50 CALL DLL Mylib,"Run","CALL DLL Mylib,"&Q$&"Nop"&Q$,R
60 PRINT R
70 CALL DLL Mylib,"Run","CALL DLL Other,"&Q$&"Say"&Q$&","&Q$&"from other"&Q$,R
80 PRINT R
90 CALL DLL Mylib,"Run","DEL DLL Mylib",R
100 PRINT R
110 ON ERROR GOSUB 200
120 CALL DLL Mylib,"Nop"
130 CALL DLL Other,"Say","other stays"
140 END
200 PRINT "error";ERRN
210 RETURN
9999 END
