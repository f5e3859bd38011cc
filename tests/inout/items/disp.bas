300 DISP I;K;H;R;S$;S$[2,3];A(2);A(*);D.N;D.Amt(*);D.Amt(2);STRUCT D;D
310 DISP A(*),D.Amt(*),D
320 DISP USING "5D.DD";I,K,H,R,A(2),A(*),D.N,D.Amt(*),D.Amt(2)
330 DISP USING "4A,X";S$,S$[2,3],D.S$
340 LDISP D.Amt(*);D
400 END
