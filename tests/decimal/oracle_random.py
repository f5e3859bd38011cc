#!/usr/bin/env python3
"""Random operands and expected results for the decimal oracle test.

Writes one case a line: "<precision> <op> <a> <b> <expected>", where op is
add, sub, mul, div, cmp or str (str parses a; b is "-"), and expected is the
result rounded by Python's decimal module in the context of a REAL (14
digits) or SHORT (6 digits) store: ROUND_HALF_UP, Emax 125, Emin -130.  An
overflow, an underflow (a subnormal or zero-from-underflow result) and a
division by zero are written as "overflow", "underflow" and "divzero".

The operands are fixed by the seed, so the cases are the same on every run.
"""
import decimal
import random
import sys

CASES_PER_OP = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
SEED = int(sys.argv[2]) if len(sys.argv) > 2 else 20240611


def context(prec):
    return decimal.Context(prec=prec, rounding=decimal.ROUND_HALF_UP, Emax=125, Emin=-130,
                           traps=[], flags=[])


def adjusted(rng):
    r = rng.random()
    if r < 0.7:
        return rng.randint(-20, 20)
    if r < 0.85:
        return rng.randint(-130, -100)
    return rng.randint(100, 125)


def operand(rng, digits, adj):
    nd = rng.randint(1, digits)
    coeff = rng.randrange(10 ** (nd - 1), 10 ** nd)
    sign = "-" if rng.random() < 0.5 else ""
    return decimal.Decimal(f"{sign}{coeff}E{adj - (nd - 1)}")


def near(rng, a, digits):
    """A value close to a (same leading digits), for cancellation."""
    sign, digs, exp = a.as_tuple()
    digs = list(digs) + [0] * (digits - len(digs))
    exp -= digits - len(a.as_tuple().digits)
    keep = rng.randint(0, len(digs) - 1)
    for i in range(keep, len(digs)):
        digs[i] = rng.randint(0, 9)
    if digs[0] == 0:
        digs[0] = 1
    return decimal.Decimal((rng.randint(0, 1), tuple(digs), exp))


def clamp_adj(d):
    """Keeps an operand inside the representable range (1E-130 .. 9.99E125)."""
    return d if -130 <= d.adjusted() <= 125 else None


def expected(ctx, fn):
    ctx.clear_flags()
    r = fn()
    f = ctx.flags
    if f[decimal.DivisionByZero]:
        return "divzero"
    if f[decimal.Overflow]:
        return "overflow"
    if f[decimal.Underflow] or f[decimal.Subnormal]:
        return "underflow"
    return str(r)


def text_operand(rng):
    """Number text of 1 to 20 significant digits, with or without exponent."""
    nd = rng.randint(1, 20)
    digs = str(rng.randrange(10 ** (nd - 1), 10 ** nd))
    point = rng.randint(0, nd)
    body = digs[:point] + "." + digs[point:] if point < nd else digs
    sign = "-" if rng.random() < 0.5 else ""
    if rng.random() < 0.5:
        return f"{sign}{body}E{rng.randint(-100, 100)}"
    return sign + body


def main():
    rng = random.Random(SEED)
    out = []
    for prec in (14, 6):
        ctx = context(prec)
        for op in ("add", "sub", "mul", "div", "cmp", "str"):
            n = 0
            while n < CASES_PER_OP:
                if op == "str":
                    t = text_operand(rng)
                    out.append(f"{prec} str {t} - {expected(ctx, lambda: ctx.create_decimal(t))}")
                    n += 1
                    continue
                a = clamp_adj(operand(rng, prec, adjusted(rng)))
                if op in ("add", "sub", "cmp") and rng.random() < 0.8:
                    if rng.random() < 0.3:
                        b = near(rng, a, prec) if a is not None else None
                    else:
                        b = operand(rng, prec, a.adjusted() + rng.randint(-18, 18)) if a is not None else None
                else:
                    b = operand(rng, prec, adjusted(rng))
                    if op == "div" and rng.random() < 0.01:
                        b = decimal.Decimal(0)
                if a is None or b is None or (b != 0 and clamp_adj(b) is None):
                    continue
                if op == "cmp":
                    res = str(a.compare(b))
                else:
                    fn = {"add": ctx.add, "sub": ctx.subtract, "mul": ctx.multiply, "div": ctx.divide}[op]
                    res = expected(ctx, lambda: fn(a, b))
                out.append(f"{prec} {op} {a} {b} {res}")
                n += 1
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
