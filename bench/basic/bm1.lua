-- BM1: empty loop
print("S")
for k = 1, 10000000 do end
print("E")
