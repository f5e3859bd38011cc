10 LOAD DLL Mylib,300
20 ON ERROR GOSUB 200
30 CALL DLL Mylib,"Say","xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
40 CALL DLL Mylib,"Say","ok"
50 CALL DLL Mylib,"Say",1/0
60 CALL DLL Mylib,"Say","ok2"
70 END
200 PRINT "error";ERRN
210 RETURN
9999 END
