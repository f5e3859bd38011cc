10 DLG NEW "Help","dialog"
20 DLG HELP "x"
30 END
