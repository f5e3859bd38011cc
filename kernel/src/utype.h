// User-type class records and instances, as the run-time symbol access
// sees them: the record layout, class handles, member lookup, and the
// reference builders of user-type values (member ".", STRUCT as reference
// and as value, STRUCT assignment).  Building classes (prerun of TYPE
// definitions: cls_new, cls_add_member, cls_prepare, cls_instantiate) is the
// user-type code's work; it fills these records.
//
// An instance is a heap block: header (type 8), total size, class handle,
// then the members in member-table order, each a block of its own (header,
// total for arrays, maximum length for strings, bounds, data) at its word
// offset from the first member.  A user-type variable's symbol-table value
// word holds the heap index of its instance (0: none).
#pragma once

#include <cstdint>

struct RES;
struct ProgramSegment;

constexpr uint32_t CLS_MAGIC = 0x434C5344;
constexpr uint32_t CLS_SIZE_MASK = 0x3FFFFFFF;
constexpr int CLS_HASH = 16;

// A member as declared.
struct MemberDesc {
  char name[16];
  uint32_t type;    // a numeric type or STRING 4
  uint32_t maxlen;  // strings
  uint32_t dims;    // 0 for a scalar
  uint32_t bounds[6][2];
};

// A member of the member table (base class members first).
struct MemberEntry {
  MemberEntry *next;       // hash chain
  const MemberDesc *desc;
  int32_t offset;          // word offset of its block from the first member
};

struct ClassRecord {
  uint32_t magic;          // CLS_MAGIC
  ClassRecord *next;       // class list of its segment or library
  char name[16];
  ClassRecord *base;       // resolved base class, or null
  uint16_t base_type_id;   // symbol id of the base type (0: none)
  int exported;
  int32_t declared_count;
  MemberDesc *declared;
  int32_t i_member_cnt;    // members with all bases; 0 until prepared
  MemberEntry *members;
  uint32_t size;           // instance data words in the low 30 bits
  MemberEntry *hash[CLS_HASH];
  int32_t handle;          // its handle once it has one (cls_handle)
};

// The bucket of a member name: h = h * 2 ^ (c & 15) per byte, then & 15.
int member_hash(const char *name);

// Handles: the 32-bit word that stands for a class record in heap blocks
// and value records.  A record gets its handle on first use; 0 means none.
int32_t cls_handle(ClassRecord *cls);
ClassRecord *cls_from_handle(int32_t handle);
// Forgets the handle of a class record that is being freed.
void cls_drop_handle(ClassRecord *cls);

// The class of an instance block (or of an array of instances).
ClassRecord *instance_class(int32_t block);

// A new instance block (permanent, or a temporary of the statement) holding
// a copy of the data of instance `block`; a block that stands for an array
// element (a parameter) is copied as the element it stands for.
int32_t copy_instance(int32_t block, bool temporary);

// The member named like symbol `id` of segment `seg` whose kind matches (a
// string member for a string symbol, a numeric member for a numeric one,
// the same array-ness), or null.
const MemberEntry *find_member(const ClassRecord *cls, ProgramSegment *seg, uint16_t id);

// True when `base` is `cls` or one of its bases.
bool cls_is_a(const ClassRecord *cls, const ClassRecord *base);

// The structure record of user-type variable `id`'s own instance, as
// STRUCT id gives it where a target is wanted (13 without an instance).
void struct_of_variable(uint16_t id, RES *res);

// True for the record of a whole array of instances (a user-type array
// passed as X(*)); the item lists take its elements in storage order, each
// as a structure.
bool is_instance_array(const RES &r);
// Element `i` (from 0) of such a record, as a structure record.
RES instance_element(const RES &array, int32_t i);

// Reference builders (operation rows 0x2005, 0x2006, 0x2007, 0x2010, and
// 0x2009 for an element of an array of instances).
int ref_member(int token, RES *res);
int ref_struct(int token, RES *res);
int val_struct(int token, RES *res);
int struct_assign(int token, RES *res);
int ref_uelem(int token, RES *res);
