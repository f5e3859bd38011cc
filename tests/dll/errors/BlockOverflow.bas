10 LOAD DLL Mylib,100
20 CALL DLL Mylib,"Say","xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
9999 END
