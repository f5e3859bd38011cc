10 LOAD DLL Mylib,"nosuch.so",100
9999 END
