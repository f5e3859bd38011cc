// The database protocol's numbers by name (dbproto.def): the request
// classes and codes, the calls' intrinsic numbers, and the conditions with
// their texts.  Shared by the client library, the server and the
// interpreter's database statements.
#pragma once

#include <cstdint>

// Request classes.
enum : uint16_t { DB_CLASS_RECORD = 3, DB_CLASS_SCAN = 5 };

// Request codes within their class: DBR_GET is 3/8, DBR_SCAN_NEW 5/1.
enum : uint16_t {
#define DB_REQUEST(cls, code, name) DBR_##name = code,
#include "common/dbproto.def"
};

// Intrinsic numbers (status word 5): DBI_GET is 405.
enum : int32_t {
#define DB_INTRINSIC(number, name, call) DBI_##name = number,
#include "common/dbproto.def"
};

// Conditions (status word 0): DBC_BAD_PARAM is -21, DBC_NOT_FOUND 17.
enum : int32_t {
#define DB_COND(code, name, text) DBC_##name = code,
#include "common/dbproto.def"
};

// The failure classes and their sub-codes (status word 9).
enum : int32_t { DBC_REMOTE = -700, DBC_DAEMON = -900, DBC_STORAGE = -801, DBC_SYSTEM = -806 };
enum : int32_t {
#define DB_REMOTE(sub, name, text) DBS_##name = sub,
#include "common/dbproto.def"
};
enum : int32_t {
#define DB_DAEMON(sub, name, text) DBD_##name = sub,
#include "common/dbproto.def"
};

// One row of a text table; a row with text nullptr ends it.
struct DbCodeText {
  int32_t code;
  const char *text;
};

inline constexpr DbCodeText kDbIntrinsics[] = {
#define DB_INTRINSIC(number, name, call) {number, call},
#include "common/dbproto.def"
    {0, nullptr},
};
inline constexpr DbCodeText kDbConditions[] = {
#define DB_COND(code, name, text) {code, text},
#include "common/dbproto.def"
    {0, nullptr},
};
inline constexpr DbCodeText kDbRemote[] = {
#define DB_REMOTE(sub, name, text) {sub, text},
#include "common/dbproto.def"
    {0, nullptr},
};
inline constexpr DbCodeText kDbDaemon[] = {
#define DB_DAEMON(sub, name, text) {sub, text},
#include "common/dbproto.def"
    {0, nullptr},
};

// The text of a code in a table, or nullptr.
inline const char *db_code_text(const DbCodeText *table, int32_t code) {
  for (; table->text; ++table)
    if (table->code == code) return table->text;
  return nullptr;
}
