/*
 * Turns message numbers into text from built-in sorted tables, and separately wraps one open
 * message catalogue. msg_text picks the table by number range, and msg_load copies the text out,
 * with a special form for the Db table. errmsg_func and tcp_errtext build on msg_load and supply a
 * fallback text when it finds nothing. The catalogue functions share a single handle and do not
 * touch the built-in tables.
 */
#include "base/msgtab.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <nl_types.h>

namespace {

struct MsgRow {
  int id;
  const char *text;
};

// Interpreter error texts, by number (errors.def).  Numbers without a row
// have no text.
constexpr MsgRow kErrorTexts[] = {
#define ERR(number, name, text) {number, text},
#include "base/errors.def"
#undef ERR
};
// find_row searches by halves, so a row out of order could be missed. The two tables below have no
// such check and must be kept ascending by hand.
static_assert(std::is_sorted(std::begin(kErrorTexts), std::end(kErrorTexts),
                             [](const MsgRow &a, const MsgRow &b) { return a.id < b.id; }),
              "errors.def is in ascending order");

// The built-in message formats.
const MsgRow kFormatTexts[] = {
    {9100, "ERROR %d"},
    {9101, "ERROR %d IN LINE %d"},
    {9102, "ERROR %d IN LINE %d (%s)"},
    {9200, "IMPROPER RESPONSE"},
};

// Socket error texts: 10000 + the socket error code.
const MsgRow kSocketTexts[] = {
    {10000, "No Error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No Route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc Quota Exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network SubSystem is unavailable"},
    {10092, "WINSOCK DLL Version out of range"},
    {10093, "Successful WSASTARTUP not yet performed"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
};

template <std::size_t N>
const char *find_row(const MsgRow (&rows)[N], int id) {
  const MsgRow *end = rows + N;
  // lower_bound gives the first row not below the id, so equality is still to be tested: 10005
  // lands on 10009 and yields null, while 11005 lands on the end, which must not be read.
  const MsgRow *it =
      std::lower_bound(rows, end, id, [](const MsgRow &r, int v) { return r.id < v; });
  return it != end && it->id == id ? it->text : nullptr;
}

constexpr std::size_t kMaxText = 255;

int copy_out(const char *text, char *buf, std::size_t size) {
  if (size == 0) return 0;
  // The shortest limit wins, with one byte kept for the NUL: "ERROR %d" into 5 bytes stores "ERRO"
  // and returns 4.
  std::size_t n = std::min({std::strlen(text), kMaxText, size - 1});
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

// The value catopen returns on failure also marks that no catalogue is open.
nl_catd g_catalogue = reinterpret_cast<nl_catd>(-1);

}  // namespace

// The list ends at the row with id -1, whose text is null.
const MsgDefault msg_defaults[] = {
    {100, "ERROR %d"},
    {101, "ERROR %d IN LINE %d"},
    {102, "ERROR %d IN LINE %d (%s)"},
    {200, "IMPROPER RESPONSE"},
    {-1, nullptr},
};

const char *msg_text(int id) {
  // The ranges are tested from the top down: 10000 and up are socket texts, 9000 to 9999 formats,
  // and the rest, negative ids included, go to the error texts.
  if (id >= 10000) return find_row(kSocketTexts, id);
  if (id >= 9000) return find_row(kFormatTexts, id);
  return find_row(kErrorTexts, id);
}

// Returns the stored length; 0 means no text, with the buffer left empty if it has room for a NUL.
// In the Db table 905 has no text, and socket texts carry their number, as in "[10061] Connection
// refused". Other Db ids take the common path.
int msg_load(int id, char *buf, std::size_t size, MsgTable table) {
  if (size == 0) return 0;
  buf[0] = '\0';
  if (table == MsgTable::Db) {
    if (id == 905) return 0;
    if (id >= 10000) {
      const char *text = find_row(kSocketTexts, id);
      if (!text) return 0;
      char tmp[kMaxText + 1];
      std::snprintf(tmp, sizeof tmp, "[%d] %s", id, text);
      return copy_out(tmp, buf, size);
    }
  }
  const char *text = msg_text(id);
  return text ? copy_out(text, buf, size) : 0;
}

int errmsg_func(long n, char *buf, std::size_t size) {
  if (size == 0) return 0;
  buf[0] = '\0';
  if (n <= 0) return 0;
  // A larger long would change value in the cast to int and could match a wrong row, so it goes
  // straight to the fallback.
  if (n <= 0x7fffffffL) {
    if (int len = msg_load(static_cast<int>(n), buf, size); len > 0) return len;
  }
  int len = std::snprintf(buf, size, "(ERR%ld): Message catalog not found", n);
  // snprintf counts the whole text even when it was cut, so the result is held to what fits.
  return std::min<int>(len, static_cast<int>(size) - 1);
}

// The result lives in one static buffer that the next call overwrites. Code 0 is read as 10000,
// "No Error"; other codes below 10000 are not looked up, so 111 gives "[111] Message not found".
const char *tcp_errtext(int n, MsgTable table) {
  static char buf[256];
  if (n == 0) n = 10000;
  if (n < 10000 || msg_load(n, buf, sizeof buf, table) == 0)
    std::snprintf(buf, sizeof buf, "[%d] Message not found", n);
  return buf;
}

int msgcat_open(const char *path) {
  // The old catalogue is closed first, so a failed open leaves none open.
  msgcat_close();
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  // catopen takes a name containing '/' as a path; make a bare name relative
  // to the working folder so that NLSPATH is never searched.
  char buf[4096];
  if (!std::strchr(path, '/')) {
    if (std::snprintf(buf, sizeof buf, "./%s", path) >= static_cast<int>(sizeof buf)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    path = buf;
  }
  nl_catd cat = catopen(path, NL_CAT_LOCALE);
  if (cat == reinterpret_cast<nl_catd>(-1)) {
    // Callers read errno after -1, so it must not stay zero.
    if (errno == 0) errno = ENOENT;
    return -1;
  }
  g_catalogue = cat;
  return 0;
}

// Returns 51 and leaves *text alone when no catalogue is open. A message the catalogue lacks
// yields dflt itself. Found text may lie in the catalogue's own storage, so use it before
// msgcat_close.
int msgcat_get(int set, int number, const char *dflt, const char **text) {
  if (!msgcat_is_open()) return 51;
  *text = catgets(g_catalogue, set, number, dflt);
  return 0;
}

void msgcat_close() {
  if (msgcat_is_open()) catclose(g_catalogue);
  // Resetting the handle makes a second close do nothing.
  g_catalogue = reinterpret_cast<nl_catd>(-1);
}

bool msgcat_is_open() { return g_catalogue != reinterpret_cast<nl_catd>(-1); }
