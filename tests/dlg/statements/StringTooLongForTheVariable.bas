10 DIM T$[3]
20 DLG NEW "d","dialog"
30 DLG SET "d.title","longer"
40 DLG GET "d.title",T$;S
50 END
