-- BM8: power, logarithm and sine
print("S")
local k, a, b, c = 0
repeat
  k = k + 1
  a = k ^ 2
  b = math.log(k)
  c = math.sin(k)
until k >= 1000000
print("E")
