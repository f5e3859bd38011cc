// User types: building classes from TYPE definitions, instances, NEW,
// TYPEOF$ and IS A.  The class record, handles, member lookup and the member
// and STRUCT operations are in utype.h; this file fills those records.
//
// Prerun turns each TYPE / EXPORT TYPE definition into a class record of the
// call level (`zd.classes`) and prepares it (base resolved, member table
// built) once pass 1 is complete.  Classes that segments after the root
// export are kept on a list of their own, rebuilt by the main program's
// prerun and after loads.
#pragma once

#include <cstdint>

#include "kernel/src/utype.h"

struct ProgramSegment;

constexpr int CLS_NAME_SIZE = 16;

// Class operations; errors are raised (2, 900, 904).
ClassRecord *cls_new(const char *name, ProgramSegment *segment, uint16_t base_id, int exported);
void cls_free(ClassRecord *cls);
void cls_free_list(ClassRecord *list);
ClassRecord *find_class(const char *name);
ClassRecord *get_class(ProgramSegment *segment, uint16_t type_id);
void cls_add_member(ClassRecord *cls, const char *name, const MemberDesc &desc);
int cls_prepare(ClassRecord *cls);
int32_t cls_instantiate(ClassRecord *cls);
// An array of instances: `dims` dimensions, `bounds` a lower bound and an
// element count per dimension.  The block: header (type 8, dimensions),
// total, class, bounds, then the elements, each laid out as an instance's
// data.
int32_t cls_instantiate_array(ClassRecord *cls, int dims, const int32_t *bounds);
// An existing instance or array block (a COM block of an earlier program)
// against the class; -1 on any mismatch, else its data size.
int32_t cls_check_instance(ClassRecord *cls, int32_t block);

void build_exported_classes();
void free_exported_classes();

// Prerun pass 1 of one TYPE / EXPORT TYPE line `l` of the current segment:
// builds its class and appends it to zd.classes; returns the END TYPE line.
uint16_t *define_type(uint16_t *l, int exported, int main_program);

// Prepares every class of the current level (prerun, after pass 1).
void prepare_level_classes();

