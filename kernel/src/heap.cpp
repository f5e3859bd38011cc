// The variable heap (see heap.h).
#include "kernel/src/heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/src/errors.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"

namespace {

// Decimal zero as a REAL or SHORT cell: head word 0x00010000 (sign 1,
// exponent 0, no digits) and eight zero digit bytes.
constexpr uint32_t DEC_ZERO_HEAD = 0x00010000u;

// Expects `data` to be the first element word, with room for `count` elements already allocated.
// Heap words may still hold old contents, so fill_block relies on this for every new block.
void init_elements(int type, int32_t data, int32_t count, int32_t maxlen) {
  uint32_t *m = zd.memory;
  switch (type) {
    case T_INTEGER:
    case T_DINTEGER:
      std::memset(&m[data], 0, sizeof(uint32_t) * count);
      break;
    case T_REAL:
    case T_SHORT:
      // Decimal zero is not all zero bits: its head word is 0x00010000, so each three-word cell is
      // written separately instead of with one memset.
      for (int32_t i = 0; i < count; ++i) {
        m[data + 3 * i] = DEC_ZERO_HEAD;
        m[data + 3 * i + 1] = 0;
        m[data + 3 * i + 2] = 0;
      }
      break;
    case T_STRING: {
      int32_t w = elem_words(T_STRING, maxlen);
      std::memset(&m[data], 0, sizeof(uint32_t) * w * count);
      break;
    }
    default:
      ZD_FAIL("init_elements: illegal type");
  }
}

}  // namespace

void memory_panic() {
  std::fprintf(stderr, "%s: memory panic\n", PROGNAME);
  std::exit(1);
}

// A second call keeps the array and clears it, so its address does not change.
void init_heap() {
  if (!zd.memory) {
    zd.memory = static_cast<uint32_t *>(std::calloc(HEAPSIZE, sizeof(uint32_t)));
    if (!zd.memory) memory_panic();
  } else {
    std::memset(zd.memory, 0, sizeof(uint32_t) * HEAPSIZE);
  }
  zd.heap.size = HEAPSIZE;
  // Word 0 is counted as used so that no block gets index 0. The invariant then starts as 1 +
  // 65533 + 0 = 65534.
  zd.heap.used = 1;
  zd.heap.avail = HEAPSIZE - 1;
  zd.heap.com = 0;
  zd.heap.temp = 0;
}

int32_t heap_alloc(int32_t n) {
  ZD_ASSERT(n >= 0);
  // The test comes before any bound changes, so a raised error leaves the heap as it was.
  if (n > zd.heap.avail) raise_error(E_MEMORY);
  int32_t at = zd.heap.used;
  zd.heap.used += n;
  zd.heap.avail -= n;
  return at;
}

int32_t heap_alloc_temp(int32_t n) {
  ZD_ASSERT(n >= 0);
  if (n > zd.heap.avail) raise_error(E_MEMORY);
  zd.heap.temp += n;
  zd.heap.avail -= n;
  // `temp` already includes the new block, so this is its lowest word. With no temporaries, n = 5
  // gives 65529, and the block fills 65529 to 65533.
  return zd.heap.size - zd.heap.temp;
}

int32_t elem_words(int type, int32_t maxlen) {
  switch (type) {
    case T_INTEGER:
    case T_DINTEGER:
      return 1;
    case T_REAL:
    case T_SHORT:
      return 3;
    case T_STRING:
      // The bytes are rounded up to whole words: maxlen 18 takes 1 + 21 / 4 = 6 words, maxlen 0
      // just the length word.
      return 1 + (maxlen + 3) / 4;
    default:
      ZD_FAIL("elem_words: illegal type");
  }
}

namespace {

// Size of a variable block and its element count, checked against the heap
// so that absurd bounds give error 2 instead of an overflowing count.
int32_t block_words(int type, int dims, const int32_t *bounds, int32_t maxlen, int32_t *count,
                    int32_t *head) {
  // The product is 64 bits wide and is checked after each dimension, so it is at most HEAPSIZE
  // before the next multiplication and cannot overflow.
  int64_t n = 1;
  for (int d = 0; d < dims; ++d) {
    n *= bounds[2 * d + 1];
    if (n > HEAPSIZE) raise_error(E_MEMORY);
  }
  int32_t h = 1;                  // header
  if (dims) h += 1;               // total
  if (type == T_STRING) h += 1;   // maxlen
  h += 2 * dims;                  // bounds
  // An 11 by 11 REAL array has a 6-word head and 121 * 3 element words, 369 in all.
  int64_t total = h + n * elem_words(type, maxlen);
  if (total > HEAPSIZE) raise_error(E_MEMORY);
  *count = static_cast<int32_t>(n);
  *head = h;
  return static_cast<int32_t>(total);
}

// Writes the head in the order get_block walks it; a change to the layout must be made in both and
// in block_words.
void fill_block(int32_t at, int type, int dims, const int32_t *bounds, int32_t maxlen,
                int32_t total, int32_t count, int32_t head) {
  uint32_t *m = zd.memory;
  int32_t p = at;
  m[p++] = (static_cast<uint32_t>(type) << HB_TYPE_SHIFT) | (static_cast<uint32_t>(dims) << HB_DIMS_SHIFT);
  if (dims) m[p++] = static_cast<uint32_t>(total);
  if (type == T_STRING) m[p++] = static_cast<uint32_t>(maxlen);
  for (int d = 0; d < dims; ++d) {
    m[p++] = static_cast<uint32_t>(bounds[2 * d]);
    m[p++] = static_cast<uint32_t>(bounds[2 * d + 1]);
  }
  ZD_ASSERT(p == at + head);
  init_elements(type, p, count, maxlen);
}

}  // namespace

// The size is worked out before anything is allocated, so bounds that are too large raise the
// error with the heap untouched.
int32_t alloc_var(int type, int dims, const int32_t *bounds, int32_t maxlen) {
  ZD_ASSERT(dims >= 0 && dims <= 6);
  int32_t count, head;
  int32_t total = block_words(type, dims, bounds, maxlen, &count, &head);
  int32_t at = heap_alloc(total);
  fill_block(at, type, dims, bounds, maxlen, total, count, head);
  return at;
}

int32_t alloc_scalar_tmp(int type, int32_t maxlen) {
  int32_t count, head;
  int32_t total = block_words(type, 0, nullptr, maxlen, &count, &head);
  int32_t at = heap_alloc_temp(total);
  fill_block(at, type, 0, nullptr, maxlen, total, count, head);
  return at;
}

namespace {

// A temporary string block of `len` bytes, its bytes left to the caller:
// the index of its length word.
inline int32_t tmp_str_block(int32_t len) {
  ZD_ASSERT(len >= 0);
  // For 5 bytes this is 5 words: header, maximum length, length and two words of characters. They
  // are not cleared here.
  int32_t at = heap_alloc_temp(tmp_str_words(len));
  uint32_t *m = zd.memory;
  m[at] = static_cast<uint32_t>(T_STRING) << HB_TYPE_SHIFT;
  m[at + 1] = static_cast<uint32_t>(len);
  m[at + 2] = static_cast<uint32_t>(len);
  return at + 2;
}

}  // namespace

int32_t alloc_tmp_str(int32_t len, const char *bytes) {
  const int32_t v = tmp_str_block(len);
  char *chars = heap_chars(v);
  if (bytes)
    std::memcpy(chars, bytes, len);
  else
    std::memset(chars, 0, len);
  return v;
}

int32_t alloc_lit_str(int32_t len, const uint16_t *words) {
  const int32_t v = tmp_str_block(len);
  unpack_text(heap_chars(v), words, len);
  return v;
}

// `bounds` is taken before the maxlen word is skipped. A one-dimensional string array at 100,
// without a pad word, has its total at 101, maxlen at 102, bounds at 103 and 104 and data at 105;
// `bounds` returns 102.
int get_block(int32_t index, int32_t *bounds, int32_t *data) {
  if (index == 0) return 0;
  ZD_ASSERT(index > 0 && index < HEAPSIZE);
  const uint32_t *m = zd.memory;
  uint32_t h = m[index];
  int32_t p = index + 1;
  if (h & HB_PAD) ++p;
  int type = hb_type(h);
  int dims = hb_dims(h);
  if (dims || type == T_UTYPE) ++p;  // total
  if (bounds) *bounds = p;
  if (type == T_STRING || type == T_UTYPE) ++p;  // maxlen or class
  p += 2 * dims;
  // A redirecting block (a parameter passed by reference) holds the heap
  // index of the elements it stands for.
  if (h & HB_INDIRECT) p = static_cast<int32_t>(m[p]);
  if (data) *data = p;
  return 1;
}

void member_block(int32_t base, int32_t member, int32_t *bounds, int32_t *data) {
  get_block(base + member, bounds, data);
}

void auto_dim(uint16_t *entry, int dims) {
  ZD_ASSERT(dims >= 0 && dims <= 6);
  int kind = (entry[1] >> 12) & 0xF;
  int type = kind == T_STRING ? T_STRING : T_REAL;
  int32_t bounds[12];
  int base = zd.option_base;
  for (int d = 0; d < dims; ++d) {
    bounds[2 * d] = base;
    // The second word is a count, not an upper bound: base 0 gives 11 elements, base 1 gives 10,
    // both ending at 10.
    bounds[2 * d + 1] = 11 - base;
  }
  int32_t index = alloc_var(type, dims, bounds, type == T_STRING ? 18 : 0);
  ZD_ASSERT(index <= 0xFFFF);
  entry[0] = static_cast<uint16_t>(index);
  line_generation_advance();
  // The low four bits are the entry's length, which reset_heap needs to step through the table, so
  // they are kept.
  entry[1] = static_cast<uint16_t>((type << 12) | (dims << 9) | (entry[1] & 0xF));
}

void reset_heap(int mode) {
  line_generation_advance();
  HeapBounds &h = zd.heap;
  if (mode & 4) h.com = 0;
  h.size = HEAPSIZE;
  // A kept COM area ends just below `com`, so allocation resumes there; otherwise it restarts at
  // word 1. The words are not cleared here.
  h.used = h.com ? h.com : 1;
  h.temp = 0;
  h.avail = HEAPSIZE - h.used;
  ProgramSegment *root = zd.root_segment;
  if (!root) return;
  uint16_t *st = root->symtab;
  int32_t n = root->symsz;
  for (int32_t i = 0; i < n;) {
    uint16_t info = st[i + 1];
    int len = info & 0xF;
    // A zero length would keep the loop on the same entry forever.
    if (len == 0) ZD_FAIL("reset_heap: zero symbol entry length");
    int kind = (info >> 12) & 0xF;
    switch (kind) {
      case 0:  // number constant
      case 1:  // line reference
        break;
      case 3: case 4: case 5: case 6: case 7: case 8:
        // With `com` at 200, an entry with index 150 keeps its block, while one with 200 or more
        // is set to 0, meaning no block.
        if (h.com == 0 || st[i] >= h.com) st[i] = 0;
        break;
      default:
        ZD_FAIL("reset_heap: illegal symbol type");
    }
    i += len;
  }
}
