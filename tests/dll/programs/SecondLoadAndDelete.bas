10 FOR I=1 TO 3
20 LOAD DLL Mylib,2000
30 NEXT I
40 LOAD DLL Mylib2,"base/dll/mylib.so",500
50 LOAD DLL M3,"base/dll/mylib.so",500
60 LOAD DLL M4,"base/dll/mylib.so",500
70 LOAD DLL M5,"base/dll/mylib.so",500
80 ON ERROR GOSUB 200
90 LOAD DLL M6,"base/dll/mylib.so",500
100 DEL DLL Nosuch
110 DEL DLL M5
120 LOAD DLL M6,"base/dll/mylib.so",500
130 CALL DLL M6,"Var"
140 END
200 PRINT ERRN
210 RETURN
9999 END
