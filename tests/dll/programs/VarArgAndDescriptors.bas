10 LOAD DLL Mylib,2000
20 INTEGER A
30 DIM S$[7],Q$(1)[5],Z(2)
35 S$="abcdef"
40 CALL DLL Mylib,"Var"
50 CALL DLL Mylib,"Var",1,A,"xyz",S$,Q$(*),Z(*),Z(1),S$[2,3]
60 PRINT A;Z(1)
9999 END
