// User types (classes), instances and members.
//
// Prerun turns each TYPE / EXPORT TYPE definition into a class record of the
// call level (`zd.classes`); an instance is a heap block of type 8:
//   header   T_UTYPE << 12
//   total    words of the block
//   class    the class handle (an index into the class table, never a pointer)
//   members  in member-table order (base class members first), each laid out
//            like a variable block of its own (header, total for arrays,
//            maximum length for strings, bounds, data), so that
//            member_block(instance, offset) finds its bounds and data.
// A user-type variable is a symbol of class 8 whose value word is the heap
// index of its instance (0: no instance).
#pragma once

#include <cstdint>

struct ProgramSegment;

constexpr uint32_t CLS_MAGIC = 0x434C5344;
constexpr int CLS_NAME_SIZE = 16;
constexpr int CLS_HASH = 16;

struct MemberDesc {
  char name[CLS_NAME_SIZE];
  uint32_t type;       // T_DINTEGER, T_STRING, T_REAL, T_SHORT, T_INTEGER
  uint32_t maxlen;     // strings
  uint32_t dims;       // 0 for a scalar
  uint32_t bounds[6][2];  // lower bound and element count per dimension
};

struct MemberEntry {
  MemberEntry *next;   // hash chain
  MemberDesc *desc;
  int32_t offset;      // word offset from the instance block's header
};

struct ClassRecord {
  uint32_t magic;
  ClassRecord *next;   // class list of its level (or the exported list)
  char name[CLS_NAME_SIZE];
  ClassRecord *base;   // resolved on first use
  uint16_t base_id;    // base type symbol in the defining segment (0: none)
  char base_name[CLS_NAME_SIZE];
  ProgramSegment *segment;
  int exported;
  int decl_count;
  MemberDesc *decl;
  int i_member_cnt;    // members including the base classes; 0 until prepared
  MemberEntry *table;
  int32_t size;        // words of an instance's members
  MemberEntry *hash[CLS_HASH];
  int32_t handle;      // index in the class table
};

// Class operations; errors are raised (2, 900, 904).
ClassRecord *cls_new(const char *name, ProgramSegment *segment, uint16_t base_id, int exported);
void cls_free(ClassRecord *cls);
void cls_free_list(ClassRecord *list);
ClassRecord *find_class(const char *name);
ClassRecord *get_class(ProgramSegment *segment, uint16_t type_id);
void cls_add_member(ClassRecord *cls, const char *name, const MemberDesc &desc);
int cls_prepare(ClassRecord *cls);
MemberEntry *find_member(ClassRecord *cls, ProgramSegment *segment, uint16_t var_id, int *index);
int32_t cls_instantiate(ClassRecord *cls);
int32_t cls_check_instance(ClassRecord *cls, int32_t block);

// The class of a handle (null for 0 or a stale handle).
ClassRecord *cls_from_handle(int32_t handle);
// The class of an instance block (error 13 for no instance).
ClassRecord *instance_class(int32_t block);
// True when `cls` is `target` or derived from it.
bool cls_is_a(ClassRecord *cls, ClassRecord *target);

// The classes exported by the segments after the root (EXPORT TYPE),
// rebuilt by the main program's prerun and after loads.
void build_exported_classes();
void free_exported_classes();

// Member hash of a name.
int member_hash(const char *name);

// Prerun pass 1 of one TYPE / EXPORT TYPE line `l` of the current segment:
// builds its class and appends it to zd.classes; returns the END TYPE line.
uint16_t *define_type(uint16_t *l, int exported, int main_program);

// The class-8 symbol for variable `id` of the current symbol table: the id
// itself, or a class-8 entry of the same name.
uint16_t utype_var(uint16_t id);
