-- Mandelbrot: escape counts over a 64x32 grid, at most 60 iterations, 3 times
local t = 0
for r = 1, 3 do
  for j = 0, 31 do
    local b = j / 16 - 1
    for i = 0, 63 do
      local a = i / 32 - 2
      local x, y, n = 0, 0, 0
      repeat
        local x2, y2 = x * x, y * y
        if x2 + y2 > 4 then break end
        y = 2 * x * y + b
        x = x2 - y2 + a
        n = n + 1
      until n >= 60
      t = t + n
    end
  end
end
print(t)
