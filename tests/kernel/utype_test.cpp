// User-type values at run time: member references, STRUCT as reference and
// as value, and STRUCT assignment between a type and its base, on class
// records and instances built by hand the way prerun lays them out.
#include "kernel/src/utype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

// A class with scalar members; each member block is a header (plus the
// maximum length for strings) and the data.
struct TestClass {
  ClassRecord rec{};
  std::vector<MemberDesc> desc;
  std::vector<MemberEntry> table;

  TestClass(const char *name, TestClass *base, std::vector<MemberDesc> own) {
    rec.magic = CLS_MAGIC;
    std::snprintf(rec.name, sizeof rec.name, "%s", name);
    rec.base = base ? &base->rec : nullptr;
    if (base) desc = base->desc;
    desc.insert(desc.end(), own.begin(), own.end());
    int32_t offset = 0;
    table.resize(desc.size());
    for (size_t i = 0; i < desc.size(); ++i) {
      table[i].desc = &desc[i];
      table[i].offset = offset;
      offset += block_words(desc[i]);
      MemberEntry **tail = &rec.hash[member_hash(desc[i].name)];
      while (*tail) tail = &(*tail)->next;
      *tail = &table[i];
    }
    rec.i_member_cnt = static_cast<int32_t>(desc.size());
    rec.members = table.data();
    rec.size = static_cast<uint32_t>(offset);
  }
  static int32_t block_words(const MemberDesc &d) {
    return 1 + (d.type == T_STRING ? 1 : 0) + elem_words(static_cast<int>(d.type), static_cast<int32_t>(d.maxlen));
  }
  // An instance block, as cls_instantiate lays it out.
  int32_t instantiate() {
    int32_t total = 3 + static_cast<int32_t>(rec.size);
    int32_t b = heap_alloc(total);
    uint32_t *m = zd.memory;
    m[b] = static_cast<uint32_t>(T_UTYPE) << HB_TYPE_SHIFT;
    m[b + 1] = static_cast<uint32_t>(total);
    m[b + 2] = static_cast<uint32_t>(cls_handle(&rec));
    for (const MemberEntry &e : table) {
      int32_t at = b + 3 + e.offset;
      m[at] = e.desc->type << HB_TYPE_SHIFT;
      if (e.desc->type == T_STRING) m[at + 1] = e.desc->maxlen;
      if (e.desc->type == T_REAL) m[at + 1] = 0x00010000;
    }
    return b;
  }
};

MemberDesc member(const char *name, int type, uint32_t maxlen = 0) {
  MemberDesc d{};
  std::snprintf(d.name, sizeof d.name, "%s", name);
  d.type = static_cast<uint32_t>(type);
  d.maxlen = maxlen;
  return d;
}

class UtypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_var = p.var("P", SYM_UTYPE);
    b_var = p.var("Q", SYM_UTYPE);
    c_var = p.var("U", SYM_UTYPE);
    none = p.var("Z", SYM_UTYPE);
    x = p.var("X");
    n = p.var("N", SYM_STRING);
    y = p.var("Y", SYM_INTEGER);
    missing = p.var("W");
    p.line(10, TK_STOP);
    set_instance(a_var, A.instantiate());
    set_instance(b_var, B.instantiate());
    set_instance(c_var, C.instantiate());
  }
  void set_instance(uint16_t id, int32_t block) { sym_entry(id)[0] = static_cast<uint16_t>(block); }
  int eval(std::vector<uint16_t> item, RES *r) {
    item.push_back(SK_EOL);
    zd.line = item.data();
    return catch_error([&] { xpxa_ref(r); });
  }

  struct Reset {
    Reset() { kernel_reset(); }
  } reset_;  // before the segment below is made
  ProgAsm p;
  TestClass A{"Point", nullptr, {member("X", T_REAL), member("N", T_STRING, 10)}};
  TestClass B{"Point3", &A, {member("Y", T_INTEGER)}};
  TestClass C{"Other", nullptr, {member("X", T_REAL)}};
  uint16_t a_var, b_var, c_var, none, x, n, y, missing;
};

TEST_F(UtypeTest, MemberReferences) {
  RES r;
  // A numeric member becomes a reference to its cell.
  ASSERT_EQ(eval({SK_MEMBER, b_var, y}, &r), 0);
  EXPECT_EQ(r.type, R_INTEGER | R_POINTER);
  int32_t block = sym_entry(b_var)[0];
  EXPECT_EQ(r.v.i, block + 3 + B.table[2].offset + 1);
  // A string member becomes a STRING record with offset 0 and its own
  // maximum length.
  ASSERT_EQ(eval({SK_MEMBER, b_var, n}, &r), 0);
  EXPECT_EQ(r.type, R_STRING);
  EXPECT_EQ(r.v.s.maxlen, 10);
  EXPECT_EQ(r.v.s.bofs, 0);
  EXPECT_EQ(r.v.s.len, 0);
  // Unknown member, no instance.
  EXPECT_EQ(eval({SK_MEMBER, b_var, missing}, &r), 905);
  EXPECT_EQ(eval({SK_MEMBER, none, x}, &r), 13);
  // Through a STRUCT value as the first operand.
  ASSERT_EQ(eval({SK_STRUCT_REF, a_var, SK_MEMBER, tmp(0), x}, &r), 0);
  EXPECT_EQ(r.type, R_REAL | R_POINTER);
}

TEST_F(UtypeTest, StructReferenceAndValue) {
  RES r;
  ASSERT_EQ(eval({SK_STRUCT_REF, a_var}, &r), 0);
  EXPECT_EQ(r.type, R_STRUCT);
  EXPECT_EQ(cls_from_handle(r.v.u.cls), &A.rec);
  EXPECT_EQ(r.v.u.data, sym_entry(a_var)[0] + 3);
  int32_t temp_before = zd.heap.temp;
  ASSERT_EQ(eval({SK_STRUCT_VAL, a_var}, &r), 0);
  EXPECT_EQ(zd.heap.temp - temp_before, 3 + static_cast<int32_t>(A.rec.size));
  EXPECT_GE(r.v.u.data, zd.heap.size - zd.heap.temp);  // points at the copy
}

TEST_F(UtypeTest, StructAssignmentBetweenBaseAndDerived) {
  int32_t ab = sym_entry(a_var)[0], bb = sym_entry(b_var)[0];
  zd.memory[bb + 3 + B.table[2].offset + 1] = 77;  // B's own member Y
  zd.memory[ab + 3 + A.table[1].offset + 1] = 4;   // A's N$ length
  RES r;
  // A base value into a derived variable: only the base part.
  ASSERT_EQ(eval({SK_STRUCT_ASSIGN, b_var, a_var}, &r), 0);
  EXPECT_EQ(zd.memory[bb + 3 + B.table[1].offset + 1], 4u);
  EXPECT_EQ(zd.memory[bb + 3 + B.table[2].offset + 1], 77u);  // untouched
  EXPECT_EQ(r.type, R_STRUCT);
  // A derived value into a base variable: the target class's size.
  zd.memory[bb + 3 + B.table[1].offset + 1] = 6;
  ASSERT_EQ(eval({SK_STRUCT_ASSIGN, a_var, b_var}, &r), 0);
  EXPECT_EQ(zd.memory[ab + 3 + A.table[1].offset + 1], 6u);
  // Unrelated types.
  EXPECT_EQ(eval({SK_STRUCT_ASSIGN, c_var, a_var}, &r), 8);
  EXPECT_EQ(eval({SK_STRUCT_ASSIGN, none, a_var}, &r), 13);
}

TEST_F(UtypeTest, MembersOfOneBucketAreAllFound) {
  // "A" and "Q" differ only above the low four bits: same bucket.
  EXPECT_EQ(member_hash("A"), member_hash("Q"));
  TestClass t{"T", nullptr, {member("A", T_REAL), member("Q", T_REAL)}};
  uint16_t qa = p.var("A"), qq = p.var("Q");
  EXPECT_EQ(find_member(&t.rec, zd.cur_segment, qa), &t.table[0]);
  EXPECT_EQ(find_member(&t.rec, zd.cur_segment, qq), &t.table[1]);
  uint16_t qs = p.var("A", SYM_STRING);
  EXPECT_EQ(find_member(&t.rec, zd.cur_segment, qs), nullptr);  // kind must match
}

}  // namespace

namespace {

TEST_F(UtypeTest, ReadFillsEveryMemberInOrder) {
  kernel_reset();
  ProgAsm q;
  uint16_t v = q.var("P", SYM_UTYPE);
  q.line(10, TK_READ, SK_STRUCT_REF, v, SK_EOL);
  q.line(20, TK_DATA, lit("1.5, \"abc\", 42"));
  q.line(30, TK_STOP);
  TestClass b{"Point3", &A, {member("Y", T_INTEGER)}};
  int32_t blk = b.instantiate();
  sym_entry(v)[0] = static_cast<uint16_t>(blk);
  run_program();
  ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
  DECNUM d;
  std::memcpy(&d, &zd.memory[blk + 3 + b.table[0].offset + 1], sizeof d);
  double x;
  math_to_double(&d, &x);
  EXPECT_EQ(x, 1.5);
  int32_t n = blk + 3 + b.table[1].offset + 2;
  EXPECT_EQ(std::string(heap_chars(n), zd.memory[n]), "abc");
  EXPECT_EQ(zd.memory[blk + 3 + b.table[2].offset + 1], 42u);
}

}  // namespace
