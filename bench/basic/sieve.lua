-- Sieve of Eratosthenes: primes up to 8191, 100 times
local f, c = {}, 0
for r = 1, 100 do
  c = 0
  for i = 2, 8191 do f[i] = 1 end
  for i = 2, 8191 do
    if f[i] ~= 0 then
      c = c + 1
      for j = i + i, 8191, i do f[j] = 0 end
    end
  end
end
print(c)
