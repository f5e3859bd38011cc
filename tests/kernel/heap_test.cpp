// The variable heap: accounting, exhaustion, blocks, implicit declaration
// and the resets that keep COM blocks.
#include "kernel/src/heap.h"

#include <gtest/gtest.h>

#include "kernel/src/eval.h"
#include "base/keywords.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

// Resets the one global `zd` before each test, so the exact heap indices and counts asserted below
// don't depend on which tests ran earlier.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { kernel_reset(); }
  // Permanent words, free words and temporary words must together make up the whole heap, so an
  // allocation or reset that moves one count has to move another by the same amount.
  static void expect_invariant() {
    const HeapBounds &h = zd.heap;
    EXPECT_EQ(h.used + h.avail + h.temp, h.size);
    EXPECT_LE(h.size, HEAPSIZE);
    EXPECT_GE(h.avail, 0);
  }
};

TEST_F(HeapTest, FreshHeap) {
  EXPECT_EQ(heap_memsiz(), 262132);
  RES r;
  ASSERT_NE(skeywd_lookup(SK_MEMSIZ), nullptr);
  skeywd_lookup(SK_MEMSIZ)->exec(SK_MEMSIZ, &r);
  EXPECT_EQ(r.type, R_INTEGER);
  EXPECT_EQ(r.v.i, 262132);
  EXPECT_EQ(zd.heap.used, 1);
  expect_invariant();
}

// Permanent blocks grow up from index 1, while temporaries grow down from HEAPSIZE: 7 words start
// at HEAPSIZE - 7, the next 3 at HEAPSIZE - 10. Freeing the temporaries leaves 1 + 10 + 5 = 16
// words used.
TEST_F(HeapTest, PermanentAndTemporaryAccounting) {
  int32_t a = heap_alloc(10);
  int32_t b = heap_alloc(5);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 11);
  int32_t t1 = heap_alloc_temp(7);
  int32_t t2 = heap_alloc_temp(3);
  EXPECT_EQ(t1, HEAPSIZE - 7);
  EXPECT_EQ(t2, HEAPSIZE - 10);
  expect_invariant();
  free_temp();
  EXPECT_EQ(zd.heap.temp, 0);
  EXPECT_EQ(zd.heap.avail, HEAPSIZE - 16);
  expect_invariant();
}

TEST_F(HeapTest, ExhaustionRaisesError2AndLeavesBoundsIntact) {
  // One word is already in use, so this leaves exactly 100 free and a request for 101 misses by a
  // single word.
  heap_alloc(HEAPSIZE - 101);
  HeapBounds before = zd.heap;
  EXPECT_EQ(catch_error([] { heap_alloc(101); }), 2);
  EXPECT_EQ(zd.heap.used, before.used);
  EXPECT_EQ(catch_error([] { heap_alloc_temp(101); }), 2);
  EXPECT_EQ(zd.heap.temp, 0);
  // Temporaries can use up the heap; after free_temp all of it is back.
  EXPECT_EQ(catch_error([] {
              // By the size formula checked in TemporaryStrings, each string takes 3 + 43 / 4 = 13
              // words: seven fit in the 100 free words (91), and the eighth raises the error that
              // ends the loop.
              for (;;) alloc_tmp_str(40, "0123456789012345678901234567890123456789");
            }),
            2);
  expect_invariant();
  free_temp();
  EXPECT_EQ(zd.heap.avail, 100);
}

TEST_F(HeapTest, ArrayBlockLayout) {
  // Each pair is a lower bound and an element count, not an upper bound: 0, 4 means 0 to 3. The
  // block thus holds 3 * 4 = 12 elements.
  int32_t bounds[] = {1, 3, 0, 4};  // (1:3, 0:3)
  int32_t blk = alloc_var(T_INTEGER, 2, bounds, 0);
  uint32_t *m = zd.memory;
  EXPECT_EQ(m[blk], (7u << 12) | (2u << 9));
  EXPECT_EQ(m[blk + 1], 1u + 1 + 4 + 12);  // header, total, bounds, elements
  int32_t b, d;
  ASSERT_EQ(get_block(blk, &b, &d), 1);
  EXPECT_EQ(b, blk + 2);
  EXPECT_EQ(d, blk + 6);
  EXPECT_EQ(m[b], 1u);
  EXPECT_EQ(m[b + 1], 3u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[d + i], 0u);
  EXPECT_EQ(get_block(0, &b, &d), 0);
}

TEST_F(HeapTest, StringAndRealElements) {
  int32_t s = alloc_var(T_STRING, 0, nullptr, 10);
  int32_t b, d;
  get_block(s, &b, &d);
  EXPECT_EQ(zd.memory[b], 10u);  // maximum length
  EXPECT_EQ(zd.memory[d], 0u);   // current length
  // One word for the current length, then 10 characters rounded up to 3 words.
  EXPECT_EQ(elem_words(T_STRING, 10), 1 + 13 / 4);
  int32_t r = alloc_var(T_REAL, 0, nullptr, 0);
  get_block(r, &b, &d);
  DECNUM zero;
  std::memcpy(&zero, &zd.memory[d], sizeof zero);
  EXPECT_EQ(dec_head(&zero), 0x00010000u);
  EXPECT_EQ(elem_words(T_SHORT, 0), 3);
}

TEST_F(HeapTest, TemporaryStrings) {
  int32_t v = alloc_tmp_str(5, "HELLO");
  EXPECT_EQ(zd.memory[v - 2], 0x4000u);
  EXPECT_EQ(zd.memory[v - 1], 5u);
  EXPECT_EQ(zd.memory[v], 5u);
  EXPECT_EQ(std::string(heap_chars(v), 5), "HELLO");
  EXPECT_EQ(zd.heap.temp, 3 + (5 + 3) / 4);
  Words w = lit("ABC");
  int32_t l = alloc_lit_str(3, w.data() + 1);
  EXPECT_EQ(std::string(heap_chars(l), 3), "ABC");
}

TEST_F(HeapTest, ImplicitDeclaration) {
  ProgAsm p;
  uint16_t a = p.var("A", SYM_REAL, 1);
  uint16_t s = p.var("S", SYM_STRING);
  uint16_t *ea = p.segment()->symtab + symtab_offset(a);
  auto_dim(ea, 1);
  int32_t b, d;
  get_block(ea[0], &b, &d);
  EXPECT_EQ(zd.memory[b], 0u);   // lower bound: OPTION BASE 0
  // The second word is the count: 0 to 10 gives 11 elements, and with OPTION BASE 1 below, 1 to 10
  // gives 10.
  EXPECT_EQ(zd.memory[b + 1], 11u);
  EXPECT_EQ(ea[1] >> 12, SYM_REAL);
  zd.option_base = 1;
  uint16_t c = p.var("C", SYM_INTEGER, 1);
  uint16_t *ec = p.segment()->symtab + symtab_offset(c);
  auto_dim(ec, 1);
  get_block(ec[0], &b, &d);
  EXPECT_EQ(zd.memory[b], 1u);
  EXPECT_EQ(zd.memory[b + 1], 10u);
  EXPECT_EQ(ec[1] >> 12, SYM_REAL);  // undeclared numbers become REAL
  uint16_t *es = p.segment()->symtab + symtab_offset(s);
  auto_dim(es, 0);
  get_block(es[0], &b, &d);
  EXPECT_EQ(zd.memory[b], 18u);
}

TEST_F(HeapTest, ResetKeepsComBlocks) {
  ProgAsm p;
  uint16_t com = p.var("K", SYM_INTEGER);
  uint16_t other = p.var("V", SYM_INTEGER);
  uint16_t c1 = p.num("1");
  uint16_t *ek = p.segment()->symtab + symtab_offset(com);
  uint16_t *ev = p.segment()->symtab + symtab_offset(other);
  ek[0] = static_cast<uint16_t>(alloc_var(T_INTEGER, 0, nullptr, 0));
  // Must come between the two allocations: what lies below this mark survives reset_heap(1), and
  // V, allocated after it, does not.
  zd.heap.com = zd.heap.used;  // K lies in the COM area
  ev[0] = static_cast<uint16_t>(alloc_var(T_INTEGER, 0, nullptr, 0));
  heap_alloc_temp(5);
  reset_heap(1);
  EXPECT_NE(ek[0], 0);
  EXPECT_EQ(ev[0], 0);
  EXPECT_EQ(zd.heap.used, zd.heap.com);
  EXPECT_EQ(zd.heap.temp, 0);
  EXPECT_EQ(p.segment()->symtab[symtab_offset(c1)], 0);
  expect_invariant();
  // This mode drops the COM area as well, so K loses its block and only the initial word stays
  // used.
  reset_heap(4);
  EXPECT_EQ(ek[0], 0);
  EXPECT_EQ(zd.heap.com, 0);
  EXPECT_EQ(zd.heap.used, 1);
  expect_invariant();
}

}  // namespace
