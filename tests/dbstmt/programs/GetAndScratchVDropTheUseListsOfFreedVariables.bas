10 COM B$[60],DINTEGER Kept
20 DINTEGER S(9),Cust_no
30 DIM R$[30]
40 DBGET (B$,"CUSTOMERS",7,S(*),"@",R$,12)
50 PRINT "second";S(0);Cust_no;Kept;R$[5,9]
60 END
