// Status texts: one line of text for a status array, from fixed tables.
#include <cstdio>
#include <cstring>

#include "client/api/tdbint.h"
#include "common/dbproto.h"

namespace {

// Builds one line of text for a status array: word 0 is the condition, word 9 the sub-code, and
// the condition's range decides which table or format supplies the detail. When word 5 is set, the
// call's name and word 8 go in front, and the numeric codes close the line. The line is put
// together in a local buffer and only then cut to the caller's size, so the two exported calls
// differ only in the size they pass. A null status or a condition of 0 gives an empty text.
struct Row {
  int32_t code;
  const char *text;
};

// The categories of the server failure classes; the last row ends the table
// and is never shown.
constexpr Row kServerFailures[] = {
    {-801, "Storage handler failure"}, {-802, "Node operation failed"},
    {-803, "FixRec operation failed"}, {-804, "BTree operation failed"},
    {-805, "Catalog failure"},         {-806, "OS operation failed"},
    {-808, "Server management failure"}, {-809, "Internal TABULA failure"},
    {0, "General server failure"},
};

// Index-handler errors of class -800, sub-codes 100 to 118.
constexpr const char *kIsamNames[] = {
    "EDUPL",   "ENOTOPEN", "EBADARG", "EBADKEY", "ETOOMANY", "EBADFILE", "ENOTEXCL",
    "ELOCKED", "EKEXISTS", "EPRIMKEY", "EENDFILE", "ENOREC",  "ENOCURR",  "EFLOCKED",
    "EFNAME",  "ENOLOK",   "EBADMEM", "EBADCOLL", "EVIRTUAL",
};

const char *lookup(const Row *table, int32_t code) {
  for (; table->code != 0; ++table)
    if (table->code == code) return table->text;
  return nullptr;
}

const char *system_text(int32_t n, char *buf, size_t size) {
  // The GNU strerror_r returns the text, in buf or static.
  return strerror_r(n, buf, size);
}

}  // namespace

const char *tdb__intrinsic_name(int32_t n) { return db_code_text(kDbIntrinsics, n); }

// With size 0 nothing is written to text. Otherwise the result is terminated, and length, which
// may be null, receives the byte count after the cut, without the terminator.
void tdb__error_text(const int32_t *status, char *text, size_t size, int32_t *length) {
  char line[TDB_ERROR_MAX];
  line[0] = '\0';
  int32_t cond = status ? status[0] : 0;
  int32_t sub = status ? status[9] : 0;
  if (cond != 0) {
    const char *category = nullptr;
    char detail[128];
    char sysbuf[96];
    // Stays null until some table or format supplies a text; if it is still null below, the line
    // reads "Unknown status code".
    const char *found = nullptr;
    if (cond == -900) {
      category = "DAEMON";
      found = db_code_text(kDbDaemon, sub);
    } else if ((cond <= -801 && cond >= -806) || cond == -808 || cond == -809) {
      category = lookup(kServerFailures, cond);
      if (cond == -806) {
        std::snprintf(detail, sizeof detail, "errno %d", sub);
      } else if (sub == -1) {
        std::snprintf(detail, sizeof detail, "** unknown **");
      } else {
        // Bits 10 to 15 select the area, bits 8 and 9 the kind, and the low byte is the number:
        // 1281 (0x501) gives area 1, kind 1 and number 1, so "BTR001". Values outside the two
        // small arrays print as "?".
        uint32_t u = uint32_t(sub);
        uint32_t area = (u >> 10) & 0x3F, kind = (u >> 8) & 3;
        const char *areas[] = {"VOL", "BT", "SC"};
        const char *kinds[] = {"E", "R"};
        std::snprintf(detail, sizeof detail, "%s%s%03d", area < 3 ? areas[area] : "?",
                      kind < 2 ? kinds[kind] : "?", int(u & 0xFF));
      }
      found = detail;
    } else if (cond == -807) {
      category = "LOCK";
      std::snprintf(detail, sizeof detail, "Internal failure (%d)", sub);
      found = detail;
    } else if (cond == -800) {
      category = "ISAM";
      std::snprintf(detail, sizeof detail, "#%d: %s", sub,
                    sub >= 100 && sub <= 118 ? kIsamNames[sub - 100] : system_text(sub, sysbuf, sizeof sysbuf));
      found = detail;
    } else if (cond == -700) {
      category = "REMOTE";
      // Positive sub-codes are system error numbers; zero and negative ones have rows of their
      // own.
      if (sub <= 0) {
        found = db_code_text(kDbRemote, sub);
      } else {
        std::snprintf(detail, sizeof detail, "#%d: %s", sub, system_text(sub, sysbuf, sizeof sysbuf));
        found = detail;
      }
    } else if (cond < 100) {
      found = db_code_text(kDbConditions, cond);
    } else {
      // 100 and above: the row of its hundred, filled with the remainder.
      const char *format = db_code_text(kDbConditions, cond / 100 * 100);
      // Condition 217 fetches row 200 and formats 17 into it, so such a row must be a format that
      // takes one int.
      if (format) {
        std::snprintf(detail, sizeof detail, format, cond % 100);
        found = detail;
      }
    }

    int pos;
    if (!found) {
      pos = std::snprintf(line, sizeof line, "Unknown status code");
    } else if (status[5] != 0) {
      // Only the low 12 bits of word 5 choose the name.
      const char *call = tdb__intrinsic_name(status[5] & 0xFFF);
      if (!call)
        pos = std::snprintf(line, sizeof line, "Inconsistent status information");
      else if (category)
        pos = std::snprintf(line, sizeof line, "%s(%d): %s: %s", call, status[8], category, found);
      else
        pos = std::snprintf(line, sizeof line, "%s(%d): %s", call, status[8], found);
    } else if (category) {
      pos = std::snprintf(line, sizeof line, "%s: %s", category, found);
    } else {
      pos = std::snprintf(line, sizeof line, "%s", found);
    }
    if (pos < 0) pos = 0;
    // snprintf returns the length it wanted, not the length written. Without this clamp a long
    // line would make sizeof line - pos wrap around in the suffix calls below.
    if (size_t(pos) >= sizeof line) pos = int(sizeof line) - 1;
    if (cond < -699)
      std::snprintf(line + pos, sizeof line - pos, " [%d:%d]", cond, sub);
    else
      std::snprintf(line + pos, sizeof line - pos, " [%d]", cond);
  }
  size_t n = std::strlen(line);
  if (size == 0) {
    n = 0;
  } else {
    // Size 0 is handled before this, as size - 1 would wrap to a huge limit.
    if (n > size - 1) n = size - 1;
    std::memcpy(text, line, n);
    text[n] = '\0';
  }
  if (length) *length = int32_t(n);
}

// Takes no size, so text must have room for TDB_ERROR_MAX bytes.
extern "C" int32_t tdb_error(const int32_t *status, char *text, int32_t *length) {
  tdb__error_text(status, text, TDB_ERROR_MAX, length);
  return 0;
}

extern "C" int32_t tdbn_error(const int32_t *status, char *text, int32_t size, int32_t *length) {
  tdb__error_text(status, text, size > 0 ? size_t(size) : 0, length);
  return 0;
}
