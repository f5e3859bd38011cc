// What the database statements share with the work-file statements
// (workfile.cpp): the open bases, their use lists, the answer area that
// records are read into, and the conversions of item arguments.
#pragma once

#include <cstdint>

struct DbRoot;
struct RES;

// The current base (DBASE IS), -1 when none; its client dbid and schema.
int db_current();
int32_t db_dbid(int e);
const DbRoot *db_schema(int e);

// The answer area: records are read into it; it holds the longest record
// of the open bases.
char *db_area();
int32_t db_area_size();

// The name or number argument of a set or item as the client takes it
// (TDB_NAME_LEN bytes, blank-padded), into out.
void db_qual(const RES &r, char out[20]);

// Whether the set (from 1) has a use list active in the current call
// environment; whether item position `pos` of the set is bound in it; the
// heap cell of element k of that item (0: not bound).
bool db_listed(int e, int32_t set);
bool db_item_bound(int e, int32_t set, int32_t pos);
int32_t db_element_cell(int e, int32_t set, int32_t pos, int32_t k);

// Unpacks the record in the answer area into the set's active use list.
void db_unpack_record(int e, int32_t set);
// Unpacks a selected record (the elements `selected` marks, one byte per
// element of the set in record order) into the bound ones of the use list.
void db_unpack_selected(int e, int32_t set, const uint8_t *selected, const char *data);

// An item value at out (the item's element size) and an index-item key
// into the answer area (a 32-bit count before it, then the bytes): 0, or
// 53 when the value is of the wrong kind or does not fit.
int db_item_value(int e, int32_t item, const RES &r, char *out);
int db_iitem_value(int e, int32_t iitem, const RES &r);

// Called when a base's entry is freed (DBCLOSE mode 1, reset): the work
// files bound to it are released.  Set by the work-file area.
extern void (*db_base_released)(int e);
