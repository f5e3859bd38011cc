// Status texts: one line of text for a status array, from fixed tables.
#include <cstdio>
#include <cstring>

#include "client/api/tdbint.h"

namespace {

struct Row {
  int32_t code;
  const char *text;
};

// Intrinsic numbers (status word 5) and the names of their calls.
constexpr Row kIntrinsics[] = {
    {401, "DBOPEN"},   {402, "DBINFO"},   {403, "DBCLOSE"},  {404, "DBFIND"},     {405, "DBGET"},
    {406, "DBUPDATE"}, {407, "DBPUT"},    {408, "DBDELETE"}, {409, "DBLOCK"},     {410, "DBUNLOCK"},
    {411, "DBCREATE"}, {412, "DBERASE"},  {413, "DBPURGE"},  {420, "DBLOGON"},    {421, "DBBEGIN"},
    {422, "DBROLLBACK"}, {423, "DBCOMMIT"}, {0, nullptr},
};

// Conditions outside the classes below.  The texts are the system's own,
// spelling included.
constexpr Row kMain[] = {
    {-1, "Unable to open database"},
    {-2, "Database in use"},
    {-3, "User name not recognized"},
    {-4, "Password does not match"},
    {-5, "Permission denied"},
    {-10, "No empty database slot"},
    {-11, "Bad database id"},
    {-12, "Conflicting lock request on write attempt"},
    {-14, "Database opened in readonly mode"},
    {-21, "Bad parameter value"},
    {-23, "No write access to data set"},
    {-24, "Bad write attempt on automatic master"},
    {-31, "Illegal mode"},
    {-35, "A deadlock condition has been detected"},
    {-52, "Item not an accessible seach item"},
    {-91, "Incompatible database version"},
    {-92, "Database requires creation"},
    {-94, "Database may be corrupt"},
    {-95, "No master set entry for current detail"},
    {-96, "Corrupt pointer value detected"},
    {-120, "Not enough memory to perform DBLOCK"},
    {-122, "Descriptor list bad"},
    {-123, "Illegal relational operator"},
    {-124, "Descriptor too short"},
    {-125, "Bad set name/number"},
    {-126, "Bad item name/numner"},
    {-127, "Attempt to lock using a compound item"},
    {-128, "Bad descriptor length for numeric item"},
    {-134, "Two descriptors conflict"},
    {-135, "Second lock not with wait option"},
    {-136, "descriptor length exceeds maximum"},
    {-137, "qualifier parameter of wrong type"},
    {11, "End of file reached"},
    {12, "Directed beginning of file"},
    {13, "Directed end of file"},
    {15, "End of chain reached"},
    {17, "No current record or record/key not found"},
    {18, "Broken chain"},
    {20, "Database locked or contains locks"},
    {22, "Dataset locked"},
    {23, "Entries locked within set"},
    {24, "Item conflicts with current locks"},
    {25, "Entry or entries already locked"},
    {27, "Relational operator type conflict"},
    {32, "Transaction nesting exceeds maximum"},
    {33, "No transaction active"},
    {34, "Server transaction level out of sync"},
    {36, "Timeout occured during execution"},
    {41, "Cant alter search item"},
    {43, "Duplicate key value"},
    {44, "Can't delete master with non-empty chains"},
    {50, "Insufficient user buffer"},
    {53, "Bad argument type"},
    {80, "Set not created/not online"},
    {94, "Corrupt data base opened in mode 8"},
    {100, "No chain head for path %d"},
    {0, nullptr},
};

// Class -700, by sub-code.
constexpr Row kRemote[] = {
    {-2, "Unable to connect server"},
    {-3, "Init failed"},
    {-4, "Argument buffer overflow"},
    {-5, "Problem during send"},
    {-6, "Problem during receive"},
    {-7, "Inconsistent ROOT structures detected"},
    {-8, "Inconsistent buffer size detected"},
    {-9, "Unknown server identifier"},
    {-10, "Server does not have required capabilities"},
    {0, nullptr},
};

// Class -900, by sub-code.
constexpr Row kDaemon[] = {
    {-1, "Bad parameter"},
    {-2, "Internal error"},
    {-10, "No more sessions"},
    {-11, "No more database may be accessed"},
    {-12, "Database not found or not accessible"},
    {-13, "No more database access"},
    {-14, "Conflicting open mode"},
    {-15, "No more locks"},
    {-16, "Secondary lock with odd mode"},
    {-17, "No more files"},
    {-20, "Concurrent lock exists"},
    {-30, "Database is on remote filesystem"},
    {-31, "No permission to open the database"},
    {0, nullptr},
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

const char *tdb__intrinsic_name(int32_t n) { return lookup(kIntrinsics, n); }

void tdb__error_text(const int32_t *status, char *text, size_t size, int32_t *length) {
  char line[TDB_ERROR_MAX];
  line[0] = '\0';
  int32_t cond = status ? status[0] : 0;
  int32_t sub = status ? status[9] : 0;
  if (cond != 0) {
    const char *category = nullptr;
    char detail[128];
    char sysbuf[96];
    const char *found = nullptr;
    if (cond == -900) {
      category = "DAEMON";
      found = lookup(kDaemon, sub);
    } else if ((cond <= -801 && cond >= -806) || cond == -808 || cond == -809) {
      category = lookup(kServerFailures, cond);
      if (cond == -806) {
        std::snprintf(detail, sizeof detail, "errno %d", sub);
      } else if (sub == -1) {
        std::snprintf(detail, sizeof detail, "** unknown **");
      } else {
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
      if (sub <= 0) {
        found = lookup(kRemote, sub);
      } else {
        std::snprintf(detail, sizeof detail, "#%d: %s", sub, system_text(sub, sysbuf, sizeof sysbuf));
        found = detail;
      }
    } else if (cond < 100) {
      found = lookup(kMain, cond);
    } else {
      // 100 and above: the row of its hundred, filled with the remainder.
      const char *format = lookup(kMain, cond / 100 * 100);
      if (format) {
        std::snprintf(detail, sizeof detail, format, cond % 100);
        found = detail;
      }
    }

    int pos;
    if (!found) {
      pos = std::snprintf(line, sizeof line, "Unknown status code");
    } else if (status[5] != 0) {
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
    if (n > size - 1) n = size - 1;
    std::memcpy(text, line, n);
    text[n] = '\0';
  }
  if (length) *length = int32_t(n);
}

extern "C" int32_t tdb_error(const int32_t *status, char *text, int32_t *length) {
  tdb__error_text(status, text, TDB_ERROR_MAX, length);
  return 0;
}

extern "C" int32_t tdbn_error(const int32_t *status, char *text, int32_t size, int32_t *length) {
  tdb__error_text(status, text, size > 0 ? size_t(size) : 0, length);
  return 0;
}
