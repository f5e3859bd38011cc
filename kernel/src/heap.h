// The variable heap: one array of 32-bit words, `zd.memory`, allocated once
// at start-up.  Every BASIC variable, array, string and the temporary values
// of the statement being executed live there, addressed by word index, never
// by native pointer: index 0 is never handed out and means "no block".
//
// Permanent blocks grow from the bottom (`used`), the temporaries of the
// current statement from the top (`temp`); `free_temp` drops all temporaries
// before each statement.  There is no free list: permanent blocks go only
// when the heap is reset (RUN, SCRATCH, LOAD) or a call returns.
// Invariant: used + avail + temp == size <= HEAPSIZE.
//
// Block layout (HEAPBLK), word by word:
//   header   bits 12-15 type (3 DINTEGER, 4 STRING, 5 REAL, 6 SHORT,
//            7 INTEGER, 8 user type), bits 9-11 dimensions (0-6), bit 28 the
//            elements lie in another block, bit 0 a pad word follows
//   total    arrays and user-type blocks: block size in words, header included
//   maxlen   strings: maximum length; user types: the class handle
//   bounds   arrays: per dimension lower bound, element count
//   elements the values (with bit 28: one word, the heap index of the
//            elements used: a numeric cell, a string's length word)
// Element sizes: INTEGER and DINTEGER 1 word; REAL and SHORT 3 words (a
// DECNUM); STRING 1 + (maxlen + 3) / 4 words, a length word then the bytes.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

constexpr int32_t HEAPSIZE = 65534;

constexpr uint32_t HB_TYPE_SHIFT = 12;
constexpr uint32_t HB_DIMS_SHIFT = 9;
constexpr uint32_t HB_INDIRECT = 1u << 28;
constexpr uint32_t HB_PAD = 1u;

// Value types of heap blocks and value records.
enum : int {
  T_DINTEGER = 3,
  T_STRING = 4,
  T_REAL = 5,
  T_SHORT = 6,
  T_INTEGER = 7,
  T_UTYPE = 8,
};

inline int hb_type(uint32_t header) { return (header >> HB_TYPE_SHIFT) & 0xF; }
inline int hb_dims(uint32_t header) { return (header >> HB_DIMS_SHIFT) & 0x7; }

// Allocates `memory` and sets the bounds; failure ends the process with
// "zandcore: memory panic".
// Ends the process when the memory the interpreter needs to start cannot
// be had: "<program>: memory panic", status 1.
[[noreturn]] void memory_panic();
void init_heap();

// n words at the bottom / from the top; error 2 when `avail` is short.
int32_t heap_alloc(int32_t n);
int32_t heap_alloc_temp(int32_t n);

// Drops every temporary.
inline void free_temp();

// Words of one element of `type` (maxlen for strings).
int32_t elem_words(int type, int32_t maxlen);

// A permanent block: header, total (arrays), maxlen (strings), bounds
// (dims pairs of lower bound and count), zeroed elements.  `bounds` may be
// null for a scalar.
int32_t alloc_var(int type, int dims, const int32_t *bounds, int32_t maxlen);

// A temporary scalar block initialised the same way.
int32_t alloc_scalar_tmp(int type, int32_t maxlen);

// Words of a temporary string of `len` bytes: header, maximum length,
// length word and the bytes.
inline int32_t tmp_str_words(int32_t len) { return (len + 3) / 4 + 3; }

// A temporary string of maximum and current length `len`, copied from
// `bytes` (zeroed when null).  Returns the index of its length word.
int32_t alloc_tmp_str(int32_t len, const char *bytes);

// The same from a program literal packed two characters per 16-bit word,
// first character in the high byte.
int32_t alloc_lit_str(int32_t len, const uint16_t *words);

// Finds the parts of block `index`: `bounds` the word after the header part
// (maximum length, class or first bound), `data` the elements (following an
// indirection).  Returns 0 for index 0, else 1.
int get_block(int32_t index, int32_t *bounds, int32_t *data);

// The same for a member block at word offset `member` inside the user-type
// block `base`.
void member_block(int32_t base, int32_t member, int32_t *bounds, int32_t *data);

// Calls f(type, maxlen, cell) for every element of block `index` in storage
// order (a scalar is one element); `cell` is the heap index of the element.
template <class F>
void for_each_element(int32_t index, F &&f);

// Implicit declaration on first use of the variable whose symbol entry is
// `entry`: each of `dims` dimensions runs from OPTION BASE to 10; a string
// becomes a STRING of 18 characters, anything else a REAL.
void auto_dim(uint16_t *entry, int dims);

// Resets the bounds: mode bit 2 (4) drops the COM area.  Variables of the
// main segment lose their blocks unless they lie in the kept COM area.
void reset_heap(int mode);

// Free heap bytes (the MEMSIZ function).
inline int32_t heap_memsiz();

// Bytes of a string cell: the characters after the length word at `index`.
inline char *heap_chars(int32_t index);

#include "kernel/src/zd.h"
#include "math/src/decnum.h"

inline int32_t heap_memsiz() { return zd.heap.avail * 4; }
inline void free_temp() {
  zd.heap.avail += zd.heap.temp;
  zd.heap.temp = 0;
}
inline char *heap_chars(int32_t index) { return reinterpret_cast<char *>(&zd.memory[index + 1]); }

// The head word of a REAL cell that holds a FOR counter in binary
// (decoded/bincell.h): sign byte 0xB1, which no decimal has.
inline constexpr uint32_t BIN_CELL_HEAD = 0xFFB10000u;

// The decimal of the REAL or SHORT cell at `cell`, as the general readers
// take it.  A cell holds a counter in binary only while the decoded lines'
// chains alone read it, and gets its decimal back before anything else
// runs: the general readers never see the binary head (checked in debug
// builds).
inline void read_real_cell(int32_t cell, DECNUM *d) {
  assert(zd.memory[cell] != BIN_CELL_HEAD);
  std::memcpy(d, &zd.memory[cell], sizeof *d);
}

template <class F>
void for_each_element(int32_t index, F &&f) {
  int32_t bounds, data;
  get_block(index, &bounds, &data);
  uint32_t h = zd.memory[index];
  int type = hb_type(h), dims = hb_dims(h);
  int32_t maxlen = 0;
  if (type == T_STRING) maxlen = static_cast<int32_t>(zd.memory[bounds++]);
  int32_t count = 1;
  for (int d = 0; d < dims; ++d) count *= static_cast<int32_t>(zd.memory[bounds + 2 * d + 1]);
  int32_t words = elem_words(type, maxlen);
  for (int32_t i = 0; i < count; ++i) f(type, maxlen, data + i * words);
}
