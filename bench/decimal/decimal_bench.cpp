// DECNUM operations side by side with g++'s std::decimal::decimal64 (BID
// encoding, libgcc) on the same operand values.
//
// Both sides work on one fixed set of 256 values (integers, money amounts,
// 14-digit REALs, small and large exponents).  Each benchmark runs one
// operation over the whole set per iteration; the reported time is per
// operation (items).  <decimal/decimal> has no text or sortable-key
// conversions, so the decimal64 side of those is written here on its
// encoding: text in, digits packed straight into the BID bits; text out, the
// coefficient and exponent read from the bits and formatted; the stored form,
// a sortable 8-byte key from coefficient and exponent.  That is the least
// work such a conversion can do, so the comparison favours decimal64.  Like
// the library's functions (and libgcc's decimal64 arithmetic), these are
// called out of line.
//
// The "allocs" counter is the number of heap allocations per operation,
// counted by wrapping malloc in this program (not in sanitizer builds).
//
// ratios.py beside this file runs the benchmarks interleaved and prints the
// DECNUM / decimal64 time ratio of each operation.
#include <benchmark/benchmark.h>

#include <decimal/decimal>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "math/src/decnum.h"
#include "math/src/mathlayer.h"

using std::decimal::decimal64;

// ---- allocation counter ------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
static uint64_t g_allocs = 0;
static bool g_counting = false;
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t n) {
  if (g_counting) ++g_allocs;
  return __libc_malloc(n);
}
#define ZD_COUNT_ALLOCS 1
#else
static uint64_t g_allocs = 0;
static bool g_counting = false;
#endif

namespace {

// ---- the operand set ---------------------------------------------------------------

constexpr int kN = 256;

std::vector<std::string> make_texts() {
  std::mt19937_64 rng(12345);
  std::vector<std::string> out;
  for (int i = 0; i < kN; ++i) {
    const int kind = i % 4;
    int digits;
    int exp10;
    if (kind == 0) {  // integers
      digits = 1 + static_cast<int>(rng() % 9);
      exp10 = 0;
    } else if (kind == 1) {  // amounts with two decimals
      digits = 3 + static_cast<int>(rng() % 8);
      exp10 = -2;
    } else if (kind == 2) {  // full 14-digit REALs around 1
      digits = 14;
      exp10 = -13 + static_cast<int>(rng() % 5);
    } else {  // wide exponents
      digits = 1 + static_cast<int>(rng() % 14);
      exp10 = static_cast<int>(rng() % 200) - 100;
    }
    std::string s = (rng() & 1) ? "-" : "";
    s += static_cast<char>('1' + rng() % 9);
    for (int d = 1; d < digits; ++d) s += static_cast<char>('0' + rng() % 10);
    char e[16];
    const int el = std::snprintf(e, sizeof e, "E%d", exp10);
    s.append(e, el);
    out.push_back(s);
  }
  return out;
}

// decimal64 from text: digits into a 64-bit coefficient, then the BID bits.
__attribute__((noinline)) decimal64 d64_from_text(const char* t, size_t len) {
  size_t i = 0;
  bool neg = false;
  if (i < len && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  uint64_t c = 0;
  int exp = 0, nd = 0;
  bool point = false;
  for (; i < len; ++i) {
    const char ch = t[i];
    if (ch >= '0' && ch <= '9') {
      if (nd < 16) {
        c = c * 10 + static_cast<uint64_t>(ch - '0');
        if (c) ++nd;
        if (point) --exp;
      } else if (!point) {
        ++exp;
      }
    } else if (ch == '.') {
      point = true;
    } else {
      break;
    }
  }
  if (i < len && (t[i] == 'e' || t[i] == 'E')) {
    int e = 0;
    std::from_chars(t + i + 1 + (t[i + 1] == '+'), t + len, e);
    exp += e;
  }
  const uint64_t bits = (neg ? 1ULL << 63 : 0) | static_cast<uint64_t>(exp + 398) << 53 | c;
  std::decimal::decimal64::__decfloat64 raw;
  std::memcpy(&raw, &bits, 8);
  return decimal64(raw);
}

// Coefficient, exponent and sign of a decimal64 (both BID layouts).
inline void d64_decode(decimal64 d, uint64_t& c, int& exp, bool& neg) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  neg = bits >> 63;
  if ((bits >> 61 & 3) == 3) {
    exp = static_cast<int>(bits >> 51 & 0x3FF) - 398;
    c = (bits & ((1ULL << 51) - 1)) | 1ULL << 53;
  } else {
    exp = static_cast<int>(bits >> 53 & 0x3FF) - 398;
    c = bits & ((1ULL << 53) - 1);
  }
}

// decimal64 to plain text ("-12.5", "0.001", "1.5E+20"), like math_to_str.
__attribute__((noinline)) int d64_to_text(decimal64 d, char* out) {
  uint64_t c;
  int exp;
  bool neg;
  d64_decode(d, c, exp, neg);
  char dg[24];
  if (c == 0) {
    out[0] = '0';
    out[1] = 0;
    return 1;
  }
  while (c % 10 == 0) {
    c /= 10;
    ++exp;
  }
  const int n = static_cast<int>(std::to_chars(dg, dg + sizeof dg, c).ptr - dg);
  const int p = n + exp;  // decimal point position
  char* o = out;
  if (neg) *o++ = '-';
  if (p > 16 || p < -16 + n) {
    *o++ = dg[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, dg + 1, n - 1);
      o += n - 1;
    }
    *o++ = 'E';
    *o++ = p - 1 < 0 ? '-' : '+';
    o = std::to_chars(o, o + 8, p - 1 < 0 ? 1 - p : p - 1).ptr;
  } else if (p <= 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -p; ++i) *o++ = '0';
    std::memcpy(o, dg, n);
    o += n;
  } else {
    for (int i = 0; i < p; ++i) *o++ = i < n ? dg[i] : '0';
    if (n > p) {
      *o++ = '.';
      std::memcpy(o, dg + p, n - p);
      o += n - p;
    }
  }
  *o = 0;
  return static_cast<int>(o - out);
}

constexpr uint64_t kPow10[17] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL};

// Sortable 8-byte key: coefficient scaled to 15 digits under a biased
// exponent, complemented for negative values, big-endian.
__attribute__((noinline)) void d64_to_key(decimal64 d, unsigned char* out) {
  uint64_t c;
  int exp;
  bool neg;
  d64_decode(d, c, exp, neg);
  uint64_t key = 0;
  if (c) {
    int n = 1;
    while (n < 16 && c >= kPow10[n]) ++n;
    if (n == 16) {  // the key holds 15 digits (the operands have at most 14)
      c /= 10;
      ++exp;
      n = 15;
    }
    c *= kPow10[15 - n];
    const uint64_t e = static_cast<uint64_t>(exp + n + 512);  // 10 bits
    key = 1ULL << 63 | e << 53 | c;
    if (neg) key = ~key & ~(1ULL << 63);
  } else {
    key = 1ULL << 63;
  }
  key = __builtin_bswap64(key);
  std::memcpy(out, &key, 8);
}

__attribute__((noinline)) decimal64 d64_from_key(const unsigned char* in) {
  uint64_t key;
  std::memcpy(&key, in, 8);
  key = __builtin_bswap64(key);
  const bool neg = !(key >> 63);
  if (neg) key = ~key | 1ULL << 63;
  const uint64_t c = key & ((1ULL << 53) - 1);
  if (c == 0) return decimal64(0);
  const int exp = static_cast<int>(key >> 53 & 0x3FF) - 512 - 15;
  const uint64_t bits = (neg ? 1ULL << 63 : 0) | static_cast<uint64_t>(exp + 398) << 53 | c;
  std::decimal::decimal64::__decfloat64 raw;
  std::memcpy(&raw, &bits, 8);
  return decimal64(raw);
}

struct Operands {
  std::vector<std::string> texts;
  std::vector<DECNUM> dec;
  std::vector<decimal64> d64;
  std::vector<std::string> dec_text;  // what math_to_str writes, for parsing back
  std::vector<double> dbl;            // the values as doubles
  Operands() {
    texts = make_texts();
    for (const auto& t : texts) {
      DECNUM d;
      math_from_str(t.c_str(), static_cast<int>(t.size()), &d);
      dec.push_back(d);
      d64.push_back(d64_from_text(t.c_str(), t.size()));
      char buf[MATH_STR_SIZE];
      math_to_str(&d, 16, buf);
      dec_text.push_back(buf);
      double x = 0;
      math_to_double(&d, &x);
      dbl.push_back(x);
    }
  }
};

const Operands& ops() {
  static const Operands o;
  return o;
}

void finish(benchmark::State& state, uint64_t allocs0) {
  state.SetItemsProcessed(state.iterations() * kN);
#ifdef ZD_COUNT_ALLOCS
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocs - allocs0) /
                                                static_cast<double>(state.iterations() * kN));
#else
  (void)allocs0;
#endif
}

// Each iteration runs body(i) for every operand index i; the allocations
// made meanwhile are counted.
template <typename F>
void each_operand(benchmark::State& state, F body) {
  const uint64_t a0 = g_allocs;
  for (auto _ : state) {
    g_counting = true;
    for (int i = 0; i < kN; ++i) body(i);
    g_counting = false;
  }
  finish(state, a0);
}

// ---- arithmetic ---------------------------------------------------------------------

template <int (*Op)(const DECNUM*, const DECNUM*, DECNUM*)>
void BM_Dec(benchmark::State& state) {
  const auto& o = ops();
  DECNUM r;
  each_operand(state, [&](int i) {
    Op(&o.dec[i], &o.dec[(i + 1) & (kN - 1)], &r);
    benchmark::DoNotOptimize(r);
  });
}

template <typename F>
void d64_loop(benchmark::State& state, F f) {
  const auto& o = ops();
  each_operand(state, [&](int i) {
    decimal64 r = f(o.d64[i], o.d64[(i + 1) & (kN - 1)]);
    benchmark::DoNotOptimize(r);
  });
}

void BM_D64_add(benchmark::State& s) { d64_loop(s, [](decimal64 a, decimal64 b) { return a + b; }); }
void BM_D64_sub(benchmark::State& s) { d64_loop(s, [](decimal64 a, decimal64 b) { return a - b; }); }
void BM_D64_mul(benchmark::State& s) { d64_loop(s, [](decimal64 a, decimal64 b) { return a * b; }); }
void BM_D64_div(benchmark::State& s) { d64_loop(s, [](decimal64 a, decimal64 b) { return a / b; }); }

void BM_Dec_cmp(benchmark::State& state) {
  const auto& o = ops();
  const uint64_t a0 = g_allocs;
  for (auto _ : state) {
    g_counting = true;
    int acc = 0;
    for (int i = 0; i < kN; ++i) acc += deccmp(&o.dec[i], &o.dec[(i + 1) & (kN - 1)]);
    benchmark::DoNotOptimize(acc);
    g_counting = false;
  }
  finish(state, a0);
}

void BM_D64_cmp(benchmark::State& state) {
  const auto& o = ops();
  const uint64_t a0 = g_allocs;
  for (auto _ : state) {
    g_counting = true;
    int acc = 0;
    for (int i = 0; i < kN; ++i) {
      const decimal64 a = o.d64[i], b = o.d64[(i + 1) & (kN - 1)];
      acc += (a > b) - (a < b);
    }
    benchmark::DoNotOptimize(acc);
    g_counting = false;
  }
  finish(state, a0);
}

// The arithmetic layer as the interpreter calls it: an operation, then the
// REAL store.
template <int (*Op)(const DECNUM*, const DECNUM*, DECNUM*)>
void BM_Layer(benchmark::State& state) {
  const auto& o = ops();
  DECNUM r, cell;
  each_operand(state, [&](int i) {
    Op(&o.dec[i], &o.dec[(i + 1) & (kN - 1)], &r);
    store_real(&r, &cell);
    benchmark::DoNotOptimize(cell);
  });
}

// ---- text ---------------------------------------------------------------------------

void BM_Dec_from_text(benchmark::State& state) {
  const auto& o = ops();
  DECNUM r;
  each_operand(state, [&](int i) {
    const std::string& t = o.dec_text[i];
    deccvasc(t.data(), static_cast<int>(t.size()), &r);
    benchmark::DoNotOptimize(r);
  });
}

void BM_D64_from_text(benchmark::State& state) {
  const auto& o = ops();
  each_operand(state, [&](int i) {
    const std::string& t = o.dec_text[i];
    decimal64 r = d64_from_text(t.data(), t.size());
    benchmark::DoNotOptimize(r);
  });
}

void BM_Dec_to_text(benchmark::State& state) {
  const auto& o = ops();
  char buf[MATH_STR_SIZE];
  each_operand(state, [&](int i) {
    math_to_str(&o.dec[i], 16, buf);
    benchmark::DoNotOptimize(buf);
  });
}

void BM_D64_to_text(benchmark::State& state) {
  const auto& o = ops();
  char buf[64];
  each_operand(state, [&](int i) {
    d64_to_text(o.d64[i], buf);
    benchmark::DoNotOptimize(buf);
  });
}

// REAL output text in the STANDARD format (no decimal64 counterpart).
// ---- doubles ------------------------------------------------------------------------

void BM_Dec_to_double(benchmark::State& state) {
  const auto& o = ops();
  each_operand(state, [&](int i) {
    double x;
    math_to_double(&o.dec[i], &x);
    benchmark::DoNotOptimize(x);
  });
}

void BM_D64_to_double(benchmark::State& state) {
  const auto& o = ops();
  each_operand(state, [&](int i) {
    double x = std::decimal::decimal64_to_double(o.d64[i]);
    benchmark::DoNotOptimize(x);
  });
}

void BM_Dec_from_double(benchmark::State& state) {
  const auto& o = ops();
  DECNUM r;
  each_operand(state, [&](int i) {
    math_from_double(o.dbl[i], &r);
    benchmark::DoNotOptimize(r);
  });
}

void BM_D64_from_double(benchmark::State& state) {
  const auto& o = ops();
  each_operand(state, [&](int i) {
    decimal64 r(o.dbl[i]);
    benchmark::DoNotOptimize(r);
  });
}

void BM_Dec_nformat(benchmark::State& state) {
  const auto& o = ops();
  char buf[NFORMAT_SIZE];
  each_operand(state, [&](int i) {
    nformat_word(&o.dec[i], NFMT_STANDARD, buf);
    benchmark::DoNotOptimize(buf);
  });
}

// ---- stored form ------------------------------------------------------------------

void BM_Dec_to_stored(benchmark::State& state) {
  const auto& o = ops();
  unsigned char b[8];
  each_operand(state, [&](int i) {
    dec_to_stored(&o.dec[i], b, 8);
    benchmark::DoNotOptimize(b);
  });
}

void BM_D64_to_stored(benchmark::State& state) {
  const auto& o = ops();
  unsigned char b[8];
  each_operand(state, [&](int i) {
    d64_to_key(o.d64[i], b);
    benchmark::DoNotOptimize(b);
  });
}

void BM_Dec_from_stored(benchmark::State& state) {
  const auto& o = ops();
  std::vector<unsigned char> keys(kN * 8);
  for (int i = 0; i < kN; ++i) dec_to_stored(&o.dec[i], &keys[i * 8], 8);
  DECNUM r;
  each_operand(state, [&](int i) {
    dec_from_stored(&keys[i * 8], 8, &r);
    benchmark::DoNotOptimize(r);
  });
}

void BM_D64_from_stored(benchmark::State& state) {
  const auto& o = ops();
  std::vector<unsigned char> keys(kN * 8);
  for (int i = 0; i < kN; ++i) d64_to_key(o.d64[i], &keys[i * 8]);
  each_operand(state, [&](int i) {
    decimal64 r = d64_from_key(&keys[i * 8]);
    benchmark::DoNotOptimize(r);
  });
}

}  // namespace

BENCHMARK(BM_Dec<decadd>)->Name("add/DECNUM");
BENCHMARK(BM_D64_add)->Name("add/decimal64");
BENCHMARK(BM_Dec<decsub>)->Name("sub/DECNUM");
BENCHMARK(BM_D64_sub)->Name("sub/decimal64");
BENCHMARK(BM_Dec<decmul>)->Name("mul/DECNUM");
BENCHMARK(BM_D64_mul)->Name("mul/decimal64");
BENCHMARK(BM_Dec<decdiv>)->Name("div/DECNUM");
BENCHMARK(BM_D64_div)->Name("div/decimal64");
BENCHMARK(BM_Dec_cmp)->Name("cmp/DECNUM");
BENCHMARK(BM_D64_cmp)->Name("cmp/decimal64");
BENCHMARK(BM_Dec_from_text)->Name("from_text/DECNUM");
BENCHMARK(BM_D64_from_text)->Name("from_text/decimal64");
BENCHMARK(BM_Dec_to_text)->Name("to_text/DECNUM");
BENCHMARK(BM_D64_to_text)->Name("to_text/decimal64");
BENCHMARK(BM_Dec_to_double)->Name("to_double/DECNUM");
BENCHMARK(BM_D64_to_double)->Name("to_double/decimal64");
BENCHMARK(BM_Dec_from_double)->Name("from_double/DECNUM");
BENCHMARK(BM_D64_from_double)->Name("from_double/decimal64");
BENCHMARK(BM_Dec_to_stored)->Name("to_stored/DECNUM");
BENCHMARK(BM_D64_to_stored)->Name("to_stored/decimal64");
BENCHMARK(BM_Dec_from_stored)->Name("from_stored/DECNUM");
BENCHMARK(BM_D64_from_stored)->Name("from_stored/decimal64");
BENCHMARK(BM_Layer<math_add>)->Name("layer_add_store_real/DECNUM");
BENCHMARK(BM_Layer<math_mul>)->Name("layer_mul_store_real/DECNUM");
BENCHMARK(BM_Layer<math_div>)->Name("layer_div_store_real/DECNUM");
BENCHMARK(BM_Dec_nformat)->Name("nformat_standard/DECNUM");
