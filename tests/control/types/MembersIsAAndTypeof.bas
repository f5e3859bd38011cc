80 NEW C AS Circle
90 NEW S AS Shape
100 C.Id=7
110 C.Name$="ring"
120 C.R=1.5
130 PRINT TYPEOF$(C);" ";TYPEOF$(S)
140 PRINT C IS A Shape;C IS A Circle;S IS A Circle;S IS A Shape
150 PRINT C.Id;C.Name$;C.R;S.Id;S.Name$;"|"
160 END
