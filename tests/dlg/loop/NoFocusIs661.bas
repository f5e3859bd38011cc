10 DLG NEW "d","dialog"
20 DLG NEW "d.t","statictext"
30 DLG DO "d",E;S
40 PRINT S
50 END
