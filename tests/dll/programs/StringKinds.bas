10 LOAD DLL Mylib,2000
20 DIM S$[20],T$(1:2)[10]
30 T$(1)="a"
40 T$(2)="bb"
50 A$="hello"
60 CALL DLL Mylib,"Strs",A$,S$,T$(*)
70 PRINT S$;"|";T$(1);"|";T$(2);"|";A$
80 CALL DLL Mylib,"Strs","x"&"y",T$(1),T$(*)
90 PRINT T$(1);"|";T$(2)
9999 END
