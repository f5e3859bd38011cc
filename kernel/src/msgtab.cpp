/*
 * Turns message numbers into text from three built-in tables, and separately reads texts from a
 * message catalogue opened at run time. A number goes through msg_text, which picks the table by
 * range, to find_row, which searches it; msg_load copies the result into the caller's buffer, and
 * errmsg_func and tcp_errtext add a fallback text when nothing is found. The catalogue half shares
 * one handle, g_catalogue, so one catalogue is open at a time, and msgcat_get works only between a
 * successful msgcat_open and the next msgcat_close. The two halves are independent: the built-in
 * lookups never consult the open catalogue.
 */
#include "kernel/src/msgtab.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <nl_types.h>

namespace {

// One table row. Rows must stand in ascending order of id within their table, because find_row
// does a binary search; a row added out of order may never be found, or may hide others.
struct MsgRow {
  int id;
  // A string literal, so the pointer msg_text hands out stays valid for the whole run and must not
  // be freed.
  const char *text;
};

// Interpreter error texts, by number.  Numbers without a row have no text.
const MsgRow kErrorTexts[] = {
    {1, "Unsupported statement"},
    {2, "Memory or program segment overflow"},
    {3, "Line not found in current program segment"},
    {4, "Improper RETURN"},
    {5, "Abnormal program termination"},
    {6, "Improperly matched FOR/NEXT"},
    {7, "Undefined function or subprogram"},
    {8, "Improper parameter matching"},
    {9, "Improper number of parameters"},
    {10, "String value required"},
    {11, "Numeric value required"},
    {12, "Attempt to re-declare a variable or label"},
    {13, "Array dimensions not specified"},
    {14, "Incorrect OPTION BASE statement"},
    {15, "Invalid bounds on array dimensions or bad string length"},
    {16, "Dimensions are improper or inconsistent"},
    {17, "Subscript out of range"},
    {18, "Subscript out of range or substring too long"},
    {19, "Improper value"},
    {20, "Integer-precision overflow"},
    {21, "Short-precision overflow"},
    {22, "Real-precision overflow"},
    {23, "Intermediate-precision overflow"},
    {24, "TAN(N*PI/2), when N is odd"},
    {25, "Argument of ASN or ACS is >1 in absolute value"},
    {26, "0 to a negative power"},
    {27, "Negative number to non-integral power"},
    {28, "Argument of LOG or LGT is negative"},
    {29, "Argument of LOG or LGT is 0"},
    {30, "Argument of SQR is negative"},
    {31, "Division by 0, or modulo 0"},
    {32, "String does not represent a valid number, or bad input"},
    {33, "Argument of NUM, CHR$ or RPT$ is improper"},
    {34, "Referenced line not an IMAGE statement"},
    {35, "Improper image"},
    {36, "Out of data"},
    {37, "Edit string too long"},
    {38, "Syntax error in ENTER or attempt to input from protected line"},
    {39, "Function program not allowed"},
    {40, "Improper replace or delete of line"},
    {41, "First line number > second line number"},
    {42, "Attempt to replace or delete a busy line"},
    {45, "Nested keyboard-entry statements"},
    {46, "Nothing to (RE-)STORE or (RE-)SAVE"},
    {47, "Subprogram COM declaration inconsistent with main program"},
    {48, "Recursion in single line function"},
    {49, "Line specified in ON statement not found"},
    {50, "File number out of range from 1 to 10"},
    {51, "File not currently assigned"},
    {52, "Improper volume label or mass storage specifier"},
    {53, "Improper file name"},
    {54, "Duplicate file name"},
    {56, "File name or directory undefined or inaccessible"},
    {57, "Attempt to use unknown device specifier"},
    {58, "Improper file type"},
    {59, "End of file found"},
    {60, "Physical or logical end of record found in direct access mode"},
    {61, "Defined record size too small for data item"},
    {62, "File is protected or wrong protect code specified"},
    {63, "Number of records or bytes per record exceeds 999999 or program too big"},
    {64, "Medium overflow"},
    {65, "Incorrect data type"},
    {66, "You are not authorized to store this program"},
    {67, "Parameter <= 0"},
    {68, "Invalid line number encountered during MERGE, GET or LINK"},
    {69, "Not allowed on Norix files"},
    {77, "Specified volume label not found"},
    {79, "Requested subprogram segment not present in LOAD SUB"},
    {83, "No access"},
    {90, "Mass storage system error"},
    {91, "Attempt to access a busy file"},
    {92, "Cannot get exclusive access to specified file"},
    {93, "File opened in conflicting mode"},
    {94, "Specified file cannot currently be locked"},
    {95, "String not intact on file"},
    {100, "Image specification expects a numeric item"},
    {101, "Image specification expects a string item"},
    {102, "Numeric field specification is larger than internal buffer"},
    {103, "Item in PRINT USING list has no corresponding image specification"},
    {120, "Output field overflow"},
    {121, "Improper value in CURSOR statement"},
    {130, "Parameter for REQUEST or RELEASE out of range"},
    {131, "Specified device not available"},
    {132, "Referenced device missing or wrong type"},
    {133, "Printer process terminated (broken pipe)"},
    {134, "Unable to open printer (pipe or file open failed)"},
    {140, "Improper spool file type"},
    {143, "Expansion of spool file would cause medium overflow"},
    {150, "Type of expression in CASE statement does not match type of SELECT"},
    {151, "Parameter out of range in INDENT"},
    {152, "Improper matching of structured construct"},
    {153, "No structured construct active"},
    {155, "Invalid statement specified in COMMAND"},
    {156, "More than one level of recursion not allowed in COMMAND"},
    {170, "Operating system specific command failed"},
    {200, "Referenced line not a PACKFMT"},
    {202, "Insufficient dim length in PACK or insufficient current length in UNPACK"},
    {204, "Conversion error"},
    {205, "UNPACK requires a source string of greater current length"},
    {210, "Bad status array"},
    {211, "No DBASE IS statement active"},
    {212, "Specified data set not found"},
    {213, "Too many variables in list"},
    {214, "IN DATA SET already active for data set"},
    {215, "Number of elements does not match"},
    {216, "Variable type does not match with associated field in set"},
    {217, "String length in list insufficient"},
    {218, "Variable in common"},
    {219, "Line referenced is not an IN DATA SET LIST statement"},
    {220, "Improper or illegal use of maintenance word"},
    {221, "Data set not created"},
    {225, "Incompatible data base"},
    {226, "Corrupt data base - must recreate it"},
    {227, "Corrupt data base - must erase in its entirety"},
    {230, "Improper nesting of SORT statements, including DBASE IS and IN DATA SET"},
    {231, "Cannot reactive workfile or file is not a workfile"},
    {233, "** No read access to specified data set"},
    {234, "Missing or improper set linkage"},
    {235, "No WORKFILE IS # statement active"},
    {236, "Improper data item or data/index item not found"},
    {238, "Improper synthetic linkage"},
    {239, "Insufficient space in workfile"},
    {241, "Improper operation attempted on workfile"},
    {242, "Improper READ# or PRINT# on workfile"},
    {243, "Workfile contains invalid information"},
    {247, "Unexpected error accessing data base"},
    {248, "Improper QFIND relation (QFIND)"},
    {249, "Improper value type or improper number of value parameter (QFIND)"},
    {250, "BEGIN REPORT does not reference a REPORT HEADER statement"},
    {251, "Report Writer is already active"},
    {252, "An END REPORT DESCRIPTION statement is missing"},
    {253, "Duplicate Report Writer section"},
    {254, "Invalid blank lines in PAGE LENGTH statement"},
    {255, "Expression in a Report Writer statement evaluates to an unacceptable value"},
    {256, "A (GRAND) TOTALS ON is improperly positioned"},
    {257, "A Report Writer operation was requested while outside the program scope"},
    {258, "Effective page length is less than three lines"},
    {259, "Illegal execution of a Report Description section statement"},
    {260, "Insufficient space for printed output within the current page"},
    {261, "Left margin specified is less than 1 or greater than current printer width"},
    {262, "Control variable in BREAK WHEN statement has greater length"},
    {263, "A DETAIL LINE statement may not occur in the Report Description section"},
    {264, "Level parameter is out of range from 0 thru 9"},
    {265, "(GRAND) TOTALS ON statement not active for the level requested"},
    {266, "Sequence Parameter is out of range for (GRAND) TOTALS ON statement"},
    {267, "Illegal WITH number LINES parameter in header, trailer or detail line"},
    {268, "OLDCV($) function references a level which does not have a break defined"},
    {269, "OLDCV($) function does not match the data type for the control variable"},
    {270, "PRINTER IS statement may not be executed while Report Writer is active"},
    {271, "A Report Writer statement may not be used recursively"},
    {290, "Not allowed when form is active"},
    {291, "Not allowed within form image"},
    {292, "Attempt to input after last field of form"},
    {293, "Attempt to output after last field of form"},
    {294, "Not allowed unless form is active"},
    {302, "Date or time cannot be changed here"},
    {303, "ON DELAY value is incorrect"},
    {310, "Port ordinal out of range from 11 thru 20"},
    {311, "Priority value out of range from 1 thru 15"},
    {312, "Invalid address in ON ... interrupt statement"},
    {313, "Can't access port or maximum number of ports already REQUESTed"},
    {314, "Must do REQUEST before ON INPUT"},
    {320, "Set or item specifier is out of range or is an invalied set or item name"},
    {321, "Relational operator is invalid"},
    {322, "The predicate specifier is not in a valid form"},
    {400, "TASK functionality not available or unable to start task"},
    {401, "Specified TASKID not a task"},
    {402, "Specified TASKID not a secondary task or not available"},
    {403, "Executing task is not a primary task or currently in background"},
    {413, "Protection violation in SEND SIGNAL # statement"},
    {600, "Unable to load DLL"},
    {601, "Improper DLL memory size"},
    {602, "DLL not loaded"},
    {603, "DLL memory overflow"},
    {604, "DLL process not found"},
    {605, "DLL return area destroyed"},
    {606, "Number of arguments exceeds maximum"},
    {650, "General dialog failure"},
    {651, "Unable to open file or access failed"},
    {652, "Syntax error in dialog description"},
    {653, "No space left in dialog table or MAX_DEPTH exceeded"},
    {654, "Memory allocation failed in dialog or maxwidth exceeded"},
    {655, "Duplicate dialog or object name"},
    {656, "Illegal or bad object path"},
    {657, "Bad or improper attribute"},
    {658, "Parent object does not agree to child object"},
    {659, "Bad or improper value type"},
    {660, "Invalid value"},
    {661, "Can't set focus"},
    {662, "No helpfile defined"},
    {663, "No such help tag (informational only)"},
    {680, "Unable to load DLG driver or driver startup failed"},
    {681, "Improper DLG driver memory size or allocation failed"},
    {682, "DLG driver not loaded"},
    {683, "DLG driver protocol memory overflow"},
    {684, "DLG driver process not found or connection is broken"},
    {685, "Internal error detected by DLG driver"},
    {860, "Old password does not match"},
    {861, "Improper number of array elements"},
    {870, "Improper POPUP BOX format"},
    {871, "Improper number of text lines in POPUP BOX"},
    {872, "Improper number of buttons in POPUP BOX"},
    {873, "Improper button preset value in POPUP BOX"},
    {874, "POPUP BOX does not fit on screen"},
    {875, "POPUP BOX positioned outside screen"},
    {880, "Improper terminal type"},
    {881, "Improper screen dimension"},
    {900, "Undefined base type"},
    {901, "Nested types are not supported"},
    {902, "Statement not allowed in type definition"},
    {903, "Illegal or incomplete type definition"},
    {904, "Duplicate member variable"},
    {905, "No such member variable"},
    {999, "Program or forms file not compatible"},
    {1000, "System files table full or maximum number of files already assigned"},
    {1002, "Request would result in a deadlock"},
    {1004, "Keyword not recognized"},
    {1005, "Operating system resource table overflow"},
};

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

// Binary search for one id; nullptr when the table has no such row. Taking the array by reference
// lets N follow the table, so adding rows needs no separate count.
template <std::size_t N>
const char *find_row(const MsgRow (&rows)[N], int id) {
  const MsgRow *end = rows + N;
  // Finds the first row whose id is not below the wanted one, which may be a different id: in the
  // error table 43 has no row, so the search stops at 45.
  const MsgRow *it =
      std::lower_bound(rows, end, id, [](const MsgRow &r, int v) { return r.id < v; });
  // The end test must come first, since an id above the last row (1006 in the error table) leaves
  // nothing to dereference. The equality test then turns a near hit, such as 45 for 43, into
  // nullptr.
  return it != end && it->id == id ? it->text : nullptr;
}

// Longest text copied out, in bytes without the terminating zero; longer texts are cut however
// large the caller's buffer is.
constexpr std::size_t kMaxText = 255;

// Copies a text into a buffer of `size` bytes, cutting it if needed, and returns the number of
// bytes stored without the terminator.
int copy_out(const char *text, char *buf, std::size_t size) {
  // Without this, size - 1 below would wrap round to a huge value and the terminator would be
  // written into a buffer with no room.
  if (size == 0) return 0;
  // The smallest of three limits wins. "Division by 0, or modulo 0" has 26 characters: a 256-byte
  // buffer gets all 26, a 10-byte buffer gets 9 and the zero.
  std::size_t n = std::min({std::strlen(text), kMaxText, size - 1});
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

// The open catalogue, or (nl_catd)-1, the value catopen returns on failure, when there is none. It
// is owned here and closed by msgcat_close.
nl_catd g_catalogue = reinterpret_cast<nl_catd>(-1);

}  // namespace

// The same four formats as kFormatTexts under ids lower by 9000 (100 here is 9100 there). These
// ids overlap the interpreter errors, so msg_text(100) gives the error text and not this format.
// The row with id -1 and a null text ends the list.
const MsgDefault msg_defaults[] = {
    {100, "ERROR %d"},
    {101, "ERROR %d IN LINE %d"},
    {102, "ERROR %d IN LINE %d (%s)"},
    {200, "IMPROPER RESPONSE"},
    {-1, nullptr},
};

// Chooses the table by range: 10000 and up are socket texts, 9000 to 9999 formats, anything lower
// interpreter errors. Returns nullptr for a number without a row, zero and negatives included.
// Format texts come back with their %d and %s unfilled.
const char *msg_text(int id) {
  // Has to be tested before the 9000 limit, which socket numbers would also pass.
  if (id >= 10000) return find_row(kSocketTexts, id);
  if (id >= 9000) return find_row(kFormatTexts, id);
  return find_row(kErrorTexts, id);
}

// Copies the text for `id` into buf and returns its length, 0 when there is none. Whenever size is
// not 0 the buffer ends up zero-terminated, so a caller may print it without checking the result.
int msg_load(int id, char *buf, std::size_t size, MsgTable table) {
  if (size == 0) return 0;
  buf[0] = '\0';
  // The Db table differs from the plain lookup in two ways: 905 has no text, and socket texts
  // carry their number in front. Other ids fall through to the common lookup.
  if (table == MsgTable::Db) {
    // kErrorTexts does have a row 905, so this return must come before the common lookup; buf is
    // already the empty string.
    if (id == 905) return 0;
    if (id >= 10000) {
      const char *text = find_row(kSocketTexts, id);
      if (!text) return 0;
      char tmp[kMaxText + 1];
      // 10061 becomes "[10061] Connection refused". The text is built in tmp first so that
      // copy_out applies the same limits and length result as for the other texts.
      std::snprintf(tmp, sizeof tmp, "[%d] %s", id, text);
      return copy_out(tmp, buf, size);
    }
  }
  const char *text = msg_text(id);
  return text ? copy_out(text, buf, size) : 0;
}

// Text of an error number, with a generic text for positive numbers that have no row. Returns the
// length stored; zero and negative numbers give an empty string and 0.
int errmsg_func(long n, char *buf, std::size_t size) {
  if (size == 0) return 0;
  buf[0] = '\0';
  if (n <= 0) return 0;
  // Keeps the cast to int below from changing the value where long is wider; larger numbers go
  // straight to the generic text.
  if (n <= 0x7fffffffL) {
    if (int len = msg_load(static_cast<int>(n), buf, size); len > 0) return len;
  }
  // Reached for numbers without a text: 43 gives "(ERR43): Message catalog not found". The wording
  // is fixed and says nothing about whether msgcat_open has succeeded.
  int len = std::snprintf(buf, size, "(ERR%ld): Message catalog not found", n);
  // snprintf returns the length the full text would have had, so it is capped at what fits. With
  // size 10 the 34 characters for 43 are reported as 9.
  return std::min<int>(len, static_cast<int>(size) - 1);
}

// Text for a socket error number that already includes the 10000 offset. It never returns null,
// but the result lives in one static buffer that the next call overwrites, so copy it if it must
// last.
const char *tcp_errtext(int n, MsgTable table) {
  static char buf[256];
  // Zero is mapped to the row "No Error", which the range test below would otherwise reject.
  if (n == 0) n = 10000;
  // Numbers below 10000 are refused before the lookup, because msg_load would find interpreter
  // errors there: 61 gives "[61] Message not found", not the text about record size.
  if (n < 10000 || msg_load(n, buf, sizeof buf, table) == 0)
    std::snprintf(buf, sizeof buf, "[%d] Message not found", n);
  return buf;
}

// Opens a catalogue and makes it the current one. Returns 0, or -1 with errno set.
int msgcat_open(const char *path) {
  // Done before the checks, so a failed open also leaves no catalogue open; the previous one is
  // not kept.
  msgcat_close();
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  // catopen takes a name containing '/' as a path; make a bare name relative
  // to the working folder so that NLSPATH is never searched.
  char buf[4096];
  if (!std::strchr(path, '/')) {
    // A result of sizeof buf or more means the name was cut, and opening a shortened name could
    // reach a different file.
    if (std::snprintf(buf, sizeof buf, "./%s", path) >= static_cast<int>(sizeof buf)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    path = buf;
  }
  nl_catd cat = catopen(path, NL_CAT_LOCALE);
  if (cat == reinterpret_cast<nl_catd>(-1)) {
    // Makes sure a caller that reads errno after -1 finds a nonzero reason even if catopen left it
    // at 0.
    if (errno == 0) errno = ENOENT;
    return -1;
  }
  g_catalogue = cat;
  return 0;
}

// Fetches message `number` of `set` into *text. Returns 51, the number of "File not currently
// assigned", when no catalogue is open, and leaves *text untouched. A message missing from the
// catalogue still returns 0, with *text equal to dflt. Otherwise the text belongs to the
// catalogue, so use or copy it before msgcat_close or the next msgcat_open.
int msgcat_get(int set, int number, const char *dflt, const char **text) {
  if (!msgcat_is_open()) return 51;
  *text = catgets(g_catalogue, set, number, dflt);
  return 0;
}

// May be called with nothing open, as msgcat_open does on its first use.
void msgcat_close() {
  if (msgcat_is_open()) catclose(g_catalogue);
  // Resetting the handle keeps a second call from closing the same catalogue twice and makes
  // msgcat_get return 51 again.
  g_catalogue = reinterpret_cast<nl_catd>(-1);
}

bool msgcat_is_open() { return g_catalogue != reinterpret_cast<nl_catd>(-1); }
