/*
 * Maps volume and file names to host paths and keeps the table that ties the three printer words
 * to open output devices. setup_dev must run before the rest, since names without a volume are
 * resolved through msi_path and msi_index, which it sets and dev_msi changes. set_printer turns a
 * code, a pipe command or a file name into a pstatus row, and the printer word then holds that
 * row's code. Words may share a row through its in_use count; res_printer flushes the output,
 * closes the device at the last release and lowers the count. Results are returned as error
 * numbers, with 0 for success.
 */
#include "kernel/src/devices.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cmdpipe.h"
#include "kernel/src/errors.h"
#include "kernel/src/files.h"
#include "kernel/src/hooks.h"
#include "kernel/src/zconfig.h"
#include "kernel/src/zd.h"
#include "outhnd/outfe.h"
#include "outhnd/prthnd.h"
#include "platform/fs.h"

// Directory used for names that carry no volume. It is joined directly to the file name, and
// msi_index has to change together with it because both describe one volume.
char msi_path[FNAME_MAX + 1];
int msi_index = 0;
// Volume index of the latest mapping by map_fname that went through a volume. Absolute names and
// names with a ":" leave it as it was.
int last_map_index = 0;

namespace {

// Longest pipe command in characters, not counting its terminator.
constexpr int PIPE_COMMAND_MAX = 1024;

inline bool is_blank(char c) { return c == ' '; }

// Trims leading and trailing blanks of [*s, *s + *n).
void trim(const char **s, int *n) {
  while (*n > 0 && is_blank((*s)[0])) ++*s, --*n;
  while (*n > 0 && is_blank((*s)[*n - 1])) --*n;
}

// Opens the data file at `path` for appending, as spool file, with the
// data-file opener (its sharing rules and errors; a file that carries a
// data-file header cannot be appended to: 58).
int open_spool_file(const char *path, plat::Fd *out) {
  SysFile slot{};
  int rc = open_slot(path, FM_APPEND, &slot);
  // The slot is local, so its name is released here whether the open succeeded or not; only the
  // file is handed to the caller.
  std::free(slot.name);
  *out = std::move(slot.file);
  return rc;
}

// Returns the address of the word, so that set_printer can compare the old assignment and later
// replace it. Any other code gives null.
int32_t *pseudo_word(int32_t pseudo) {
  switch (pseudo) {
    case SC_PRINTER_IS: return &dev_printer_is;
    case SC_SYSTEM_PRINTER: return &dev_system_printer;
    case SC_PRINT_ALL: return &dev_print_all;
    default: return nullptr;
  }
}

// Closes a row's device by kind.  A file or device that reports an error
// at its close may not have kept what was written: 133, or 143 for a spool
// file.
int close_row(pstatus_row *row) {
  int rc = 0;
  auto *stream = static_cast<std::FILE *>(row->handle);
  switch (row->kind) {
    case PK_PIPEOUT:
      // The result of pclose is not looked at, so a command that ends in failure does not change
      // the returned code.
      if (stream) cmdpipe::pclose(stream);
      break;
    case PK_FILEOUT:
    case PK_SPOOLFILE:
      if (fs::close(row->file) != 0) rc = row->kind == PK_SPOOLFILE ? E_SPOOL_OVERFLOW : E_PRINTER_BROKEN;
      break;
    case PK_SPOOLER:
      rc = sysprt_close(row->handle);
      break;
    // A PK_STREAM row, such as one for stdout or stderr, is only forgotten: the stream belongs to
    // the whole process and stays open.
    default:
      break;
  }
  row->handle = nullptr;
  row->stream_mode = 0;
  return rc;
}

// Closes a device that was opened for an assignment that then failed.
void discard_device(int32_t kind, void *handle) {
  pstatus_row tmp{};
  tmp.kind = kind;
  tmp.handle = handle;
  close_row(&tmp);
}

// The row for SC_NULL is reached by its own accessor, and set_printer's search for a free row does
// not create it. Clearing it also sets its in_use count back to 0.
void init_null_row() {
  pstatus_row &r = pstatus_null_row();
  r = pstatus_row{};
  r.selcd = SC_NULL;
  r.kind = PK_STREAM;
  r.width = -1;
}

// Resolves a MASS STORAGE IS volume text: leading blanks skipped, inner blanks
// dropped, at most 9 characters, an optional leading ",".  `name` receives
// the volume name ("" for the default).
int volume_spec(const char *spec, int length, char *name) {
  char buf[16];
  int n = 0;
  for (int i = 0; i < length; ++i) {
    if (is_blank(spec[i])) continue;
    // The leading comma counts towards the nine characters: ",ABCDEFGH" passes and ",ABCDEFGHI" is
    // refused. The limit also keeps buf, with its terminator, within bounds.
    if (n >= 9 || spec[i] == '\0') return E_BAD_VOLUME;
    buf[n++] = spec[i];
  }
  buf[n] = '\0';
  const char *v = buf;
  if (*v == ',') {
    ++v;
    // A lone "," is an error, while blank or empty text yields the empty name.
    if (!*v) return E_BAD_VOLUME;
  }
  std::strcpy(name, v);
  return 0;
}

// The directory of a volume without its trailing "/".
int volume_dir(const char *name, char *out, std::size_t size) {
  char path[FNAME_MAX + 1];
  int rc = map_device(name, path, sizeof path, nullptr);
  if (rc == -1) return E_NO_VOLUME;
  if (rc != 0) return E_BAD_FILE_NAME;
  std::size_t len = std::strlen(path);
  if (len > 0 && path[len - 1] == '/') path[--len] = '\0';
  // The terminator needs room too, so a path of 10 characters requires a size of at least 11. A
  // path that is too long is refused, not cut.
  if (len + 1 > size) return E_BAD_FILE_NAME;
  std::memcpy(out, path, len + 1);
  return 0;
}

// Copies all of the text or nothing; false means that it does not fit together with its
// terminator.
bool copy_text(char *out, std::size_t size, const char *text) {
  std::size_t n = std::strlen(text);
  if (n + 1 > size) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

}  // namespace


int setup_dev() {
  int idx = 0;
  if (map_device(nullptr, msi_path, sizeof msi_path, &idx) != 0) msi_path[0] = '\0';
  msi_index = idx;
  last_map_index = idx;
  zd.prog_ld_idx = idx;
  crt_width = 80;
  dev_printer_is = dev_system_printer = dev_print_all = SC_CRT;
  print_all_status = 0;
  out_screen_reset();
  init_null_row();
  return 0;
}

// The releases come first because they find the open devices through the printer words, which
// setup_dev then overwrites with SC_CRT. Release errors are dropped.
void reset_device() {
  res_printer(SC_PRINTER_IS);
  res_printer(SC_SYSTEM_PRINTER);
  res_printer(SC_PRINT_ALL);
  setup_dev();
}

namespace {
int map_fname_body(char *out_path, const char *name, int length);
}

// out_path must hold FNAME_MAX + 1 characters. On failure it may contain a partly built path, so
// callers must check the result before they use it.
int map_fname(char *out_path, const char *name, int length) {
  int rc = map_fname_body(out_path, name, length);
  if (rc == 0 && zd.trace > 2) std::fprintf(stderr, "FNAME = %s\n", out_path);
  return rc;
}

namespace {

int map_fname_body(char *out_path, const char *name, int length) {
  out_path[0] = '\0';
  if (!name || length < 0) length = 0;
  trim(&name, &length);
  // An embedded NUL would end the path early and select another file, so it is refused.
  if (std::memchr(name, '\0', static_cast<size_t>(length))) return E_BAD_FILE_NAME;

  // Appends to out_path at n and keeps it terminated. When the text does not fit, it returns false
  // and changes nothing.
  auto put = [&](std::size_t &n, const char *s, std::size_t len, bool slashes) {
    if (n + len > FNAME_MAX) return false;
    for (std::size_t i = 0; i < len; ++i) out_path[n++] = slashes && s[i] == '\\' ? '/' : s[i];
    out_path[n] = '\0';
    return true;
  };
  std::size_t n = 0;

  // An absolute name bypasses the volumes, and a comma in it is ordinary text. Backslashes become
  // slashes: "\tmp\A" gives "/tmp/A".
  if (length > 0 && (name[0] == '/' || name[0] == '\\'))
    return put(n, name, static_cast<std::size_t>(length), true) ? 0 : E_BAD_FILE_NAME;

  const char *comma = static_cast<const char *>(std::memchr(name, ',', static_cast<size_t>(length)));
  int file_len = comma ? static_cast<int>(comma - name) : length;
  // A ":" before the first comma makes the whole name pass through unchanged, including the comma
  // and its backslashes.
  if (std::memchr(name, ':', static_cast<size_t>(file_len)))
    return put(n, name, static_cast<std::size_t>(length), false) ? 0 : E_BAD_FILE_NAME;

  const char *file = name;
  while (file_len > 0 && is_blank(file[file_len - 1])) --file_len;

  // For "PROG , V 1" the file is "PROG" and the volume "V1": blanks before the comma and all
  // blanks in the volume are dropped. "PROG," has no volume left and is an error.
  if (comma) {
    char volume[FNAME_MAX + 1];
    int v = 0;
    for (const char *p = comma + 1; p < name + length; ++p)
      if (!is_blank(*p)) volume[v++] = *p;
    volume[v] = '\0';
    if (v == 0) return E_BAD_VOLUME;
    char path[FNAME_MAX + 1];
    int idx = 0;
    int rc = v <= VOLUME_NAME_MAX ? map_device(volume, path, sizeof path, &idx) : -1;
    if (rc == -1) return E_NO_VOLUME;
    if (rc != 0) return E_BAD_FILE_NAME;
    if (!put(n, path, std::strlen(path), false)) return E_BAD_FILE_NAME;
    last_map_index = idx;
  } else {
    // A relative current directory is written out as the working directory at the time of the
    // call. The slash is added only if missing, so "/" does not become "//".
    if (std::strcmp(msi_path, ".") == 0 || std::strcmp(msi_path, "./") == 0) {
      char cwd[FNAME_MAX + 1];
      if (!getcwd(cwd, sizeof cwd)) return E_BAD_FILE_NAME;
      if (!put(n, cwd, std::strlen(cwd), true)) return E_BAD_FILE_NAME;
      if (n == 0 || out_path[n - 1] != '/')
        if (!put(n, "/", 1, false)) return E_BAD_FILE_NAME;
    } else if (!put(n, msi_path, std::strlen(msi_path), false)) {
      return E_BAD_FILE_NAME;
    }
    last_map_index = msi_index;
  }
  if (!put(n, file, static_cast<std::size_t>(file_len), true)) return E_BAD_FILE_NAME;
  return 0;
}

}  // namespace

// An empty name means the current volume and needs no lookup. Otherwise map_device is asked for
// the index only, with no path buffer.
int dev_volume_index(const char *spec, int length, int *index) {
  char name[16];
  if (int rc = volume_spec(spec, length, name); rc != 0) return rc;
  if (!*name) {
    *index = msi_index;
    return 0;
  }
  if (std::strlen(name) > VOLUME_NAME_MAX || map_device(name, nullptr, 0, index) != 0) return E_NO_VOLUME;
  return 0;
}

// The lookup goes into local variables, and the current path and index are replaced only after it
// succeeds, so a failed change keeps the old volume.
int dev_msi(const char *spec, int length) {
  char name[16];
  if (int rc = volume_spec(spec, length, name); rc != 0) return rc;
  if (std::strlen(name) > VOLUME_NAME_MAX) return E_NO_VOLUME;
  char path[FNAME_MAX + 1];
  int idx = 0;
  int rc = map_device(name, path, sizeof path, &idx);
  if (rc == -1) return E_NO_VOLUME;
  if (rc != 0) return E_BAD_FILE_NAME;
  std::strcpy(msi_path, path);
  msi_index = idx;
  return 0;
}

// An empty spec is first turned into the name of the current volume, so both cases end in the same
// directory lookup.
int dev_mapvol(const char *spec, int length, char *out, std::size_t size) {
  char name[16];
  if (int rc = volume_spec(spec, length, name); rc != 0) return rc;
  if (!*name) {
    get_device(msi_index, name, nullptr);
  } else if (std::strlen(name) > VOLUME_NAME_MAX) {
    return E_NO_VOLUME;
  }
  return volume_dir(name, out, size);
}

int dev_mapfname(const char *spec, int length, char *out, std::size_t size) {
  const char *s = spec;
  int n = length < 0 ? 0 : length;
  trim(&s, &n);
  // Text that starts with a comma names only a volume and yields its directory without the final
  // slash; other text is mapped as a file name.
  if (n > 0 && s[0] == ',') {
    char name[FNAME_MAX + 1];
    int v = 0;
    for (int i = 1; i < n; ++i)
      if (!is_blank(s[i])) name[v++] = s[i];
    name[v] = '\0';
    if (v < 1 || v > 9) return E_BAD_VOLUME;
    if (v > VOLUME_NAME_MAX) return E_NO_VOLUME;
    return volume_dir(name, out, size);
  }
  char path[FNAME_MAX + 1];
  if (int rc = map_fname(path, spec, length); rc != 0) return rc;
  return copy_text(out, size, path) ? 0 : E_BAD_FILE_NAME;
}

void dev_mmspec(char *out, std::size_t size) {
  char name[VOLUME_NAME_MAX + 1] = "";
  get_device(msi_index, name, nullptr);
  std::snprintf(out, size, ",%s", name);
}

void dev_ldspec(char *out, std::size_t size) {
  char name[VOLUME_NAME_MAX + 1] = "";
  get_device(zd.prog_ld_idx, name, nullptr);
  std::snprintf(out, size, ",%s", name);
}

int dev_mappntr(int32_t sc, char *out, std::size_t size) {
  if (sc < -2 || sc > 99) return E_REQUEST_RANGE;
  const char *text = "NONEXISTENT";
  char buf[PRINTER_TEXT_MAX + 1];
  int kind;
  if (sc == SC_CRT) text = "CRT";
  else if (sc == SC_NULL) text = "INTERNAL";
  else if (sc != SC_RESERVED && get_printer(sc, &kind, buf) == 1) text = buf;
  std::snprintf(out, size, "%s", text);
  return 0;
}

// Codes from DEV_STRING_BASE up are internal row numbers for pipes and files, so they are reported
// as SC_RESERVED.
int32_t dev_pntr() { return dev_printer_is >= DEV_STRING_BASE ? SC_RESERVED : dev_printer_is; }

int dev_printer_sync() {
  if (dev_printer_is == SC_CRT || dev_printer_is == SC_NULL) return 0;
  return prthnd_out(nullptr, 0, dev_printer_is, OUT_NOEOL, 0, PRT_FLUSH);
}

int dev_request(int32_t sc) {
  if (sc < -2 || sc > 99) return E_REQUEST_RANGE;
  if (sc == SC_CRT || sc == SC_NULL) return 0;
  if (sc == SC_RESERVED || get_printer(sc, nullptr, nullptr) != 1) return E_BAD_DEVICE;
  return 0;
}

int dev_release(int32_t sc) { return sc < -2 || sc > 99 ? E_REQUEST_RANGE : 0; }

// Flushes first, while the device is still open, and closes it only when this is the last
// assignment. The flush error takes precedence over the close error. The word itself is left
// unchanged for the caller to replace.
int res_printer(int32_t pseudo) {
  int32_t sc = out_resolve(pseudo);
  if (sc == SC_CRT) return 0;
  pstatus_row *row = pstatus_find(sc);
  if (!row) return 0;
  int rc = prthnd_out(nullptr, 0, sc, OUT_NOEOL, 0, PRT_FLUSH);
  if (row->in_use == 1 && sc != SC_NULL && sc != SC_RESERVED) {
    int crc = close_row(row);
    if (rc == 0) rc = crc;
  }
  if (row->in_use > 0) --row->in_use;
  return rc;
}

// The target and options are checked and the new device is opened before the old assignment is
// released. An error in those steps therefore leaves the old printer in force.
int set_printer(int32_t pseudo, const PrinterTarget &target, const PrinterOption *options,
                int option_count) {
  int32_t *word = pseudo_word(pseudo);
  assert(word && "set_printer: not a pseudo select code");

  // 1. The target.
  int32_t sc = target.code;
  if (target.kind == PrinterTarget::Code && !(sc >= SC_CONSOLE && sc <= SC_STDOUT) &&
      (sc < -2 || sc > 99))
    return E_REQUEST_RANGE;

  // 2. Option defaults, then the options in their order.
  int32_t width = -1, transparent = 0, size = 100;
  // Without a Width option a device already in use keeps its width: if its row has 132, assigning
  // it with only Transparent leaves 132. Pipe and file targets start from -1.
  if (target.kind == PrinterTarget::Code) {
    if (sc == SC_CRT) {
      width = crt_width;
    } else if (pstatus_row *r = pstatus_find(sc); r && (sc != SC_NULL || r->in_use > 0)) {
      width = r->width;
      transparent = r->transparent;
    }
  }
  for (int i = 0; i < option_count; ++i) {
    const PrinterOption &o = options[i];
    switch (o.kind) {
      case PrinterOption::Width:
        // -1 is accepted besides 20 to 264, so 19 and 265 fail. If an option is repeated, the last
        // value counts.
        if (o.value != -1 && (o.value < 20 || o.value > 264)) return E_BAD_VALUE;
        width = o.value;
        break;
      case PrinterOption::Size:
        if (o.value < 1) return E_BAD_VALUE;
        size = o.value;
        break;
      case PrinterOption::Transparent:
        transparent = 1;
        break;
    }
  }
  (void)size;  // recorded by the statement; the output does not depend on it

  // 3. Kind and handle (or file).
  int32_t kind = PK_STREAM;
  void *handle = nullptr;
  plat::Fd file;
  // Set only for a device opened by this call. A shared device or a standard stream leaves it
  // false, so the failure path cannot close output that others still use.
  bool opened = false;
  pstatus_row *shared = nullptr;
  if (target.kind == PrinterTarget::Code) {
    if (sc == SC_RESERVED) return E_BAD_DEVICE;
    if (sc != SC_CRT && sc != SC_NULL) {
      shared = pstatus_find(sc);
      // Another word already has this device open, so its handle is reused and the device is not
      // opened twice.
      if (shared) {
        kind = shared->kind;
        handle = shared->handle;
      } else {
        std::FILE *f = nullptr;
        switch (sc) {
          case SC_STDOUT: f = stdout; break;
          case SC_STDERR: f = stderr; break;
          // Devices are opened for writing, never created.
          case SC_TTY: kind = PK_FILEOUT; file = fs::open("/dev/tty", fs::WRITE); break;
          case SC_CONSOLE: kind = PK_FILEOUT; file = fs::open("/dev/console", fs::WRITE); break;
          default: {
            int pkind = 0;
            char text[PRINTER_TEXT_MAX + 1];
            if (get_printer(sc, &pkind, text) != 1) return E_BAD_DEVICE;
            kind = pkind;
            switch (pkind) {
              case PK_PIPE: f = cmdpipe::popen(text, "wb"); break;
              case PK_FILE: file = fs::open(text, fs::WRITE | fs::CREATE | fs::TRUNCATE); break;
              case PK_PORT: return E_UNKNOWN_KEYWORD;
              case PK_SYSTEM:
                if (int rc = sysprt_open(text, &handle); rc != 0) return rc;
                break;
            }
            if (pkind != PK_SYSTEM) handle = f;
            if (!handle && !file) return E_PRINTER_OPEN;
            break;
          }
        }
        if (sc <= SC_STDOUT) {
          if (!f && !file) return E_PRINTER_OPEN;
          handle = f;
        }
        opened = kind != PK_STREAM;
      }
    }
  } else {
    const char *s = target.text ? target.text : "";
    int32_t n = target.length > 0 ? target.length : 0;
    // "|sort" has five characters and runs the four-character command "sort"; a lone "|" is taken
    // as a file name.
    if (n >= 2 && s[0] == '|') {
      if (n - 1 > PIPE_COMMAND_MAX || std::memchr(s + 1, '\0', static_cast<size_t>(n - 1)))
        return E_BAD_FILE_NAME;
      char command[PIPE_COMMAND_MAX + 1];
      std::memcpy(command, s + 1, static_cast<size_t>(n - 1));
      command[n - 1] = '\0';
      std::FILE *f = cmdpipe::popen(command, "wb");
      if (!f) return E_SYSTEM_COMMAND;
      kind = PK_PIPEOUT;
      handle = f;
    } else {
      char path[FNAME_MAX + 1];
      if (int rc = map_fname(path, s, n); rc != 0) return rc;
      // The 5 is the length of ".DATA", checked before strcat so that the result still fits in
      // path.
      if (std::strlen(path) + 5 > FNAME_MAX) return E_BAD_FILE_NAME;
      std::strcat(path, ".DATA");
      if (int rc = open_spool_file(path, &file); rc != 0) return rc == E_BAD_FILE_TYPE ? E_BAD_SPOOL_FILE : rc;
      kind = PK_SPOOLFILE;
    }
    opened = true;
    sc = -1000;  // chosen with the row below
  }

  // 4. Release the previous assignment, unless it is the device just chosen.
  const bool same = target.kind == PrinterTarget::Code && sc == *word;
  if (!same) {
    // An error while closing the old device is only passed to the hook, if one is set; the new
    // assignment still goes ahead.
    if (int rc = res_printer(pseudo); rc != 0 && zd_hooks.device_error) zd_hooks.device_error(rc);
  }

  // 5./6. The new assignment.
  if (target.kind == PrinterTarget::Code && sc == SC_CRT) {
    *word = SC_CRT;
    crt_width = width;
    return 0;
  }

  // 7. The row.
  pstatus_row *row = nullptr;
  if (target.kind == PrinterTarget::Code) row = pstatus_find(sc);
  // The search runs after the release, so a row that has just become free can be used again.
  if (!row) {
    for (int i = 0; i < MAX_PSTATUS && !row; ++i)
      if (pstatus[i].in_use == 0) row = &pstatus[i];
    assert(row && "no free printer status row");
    if (!row) {
      if (opened) discard_device(kind, handle);
      return E_PRINTER_OPEN;
    }
  }
  // A pipe or file gets its code from its row: row 3 becomes DEV_STRING_BASE + 3, which is unique
  // while the row is in use.
  if (sc == -1000) sc = DEV_STRING_BASE + static_cast<int32_t>(row - pstatus);
  row->selcd = sc;
  row->kind = kind;
  row->reserved = 0;
  row->transparent = transparent;
  row->handle = handle;
  row->stream_mode = 0;
  // For a shared row no file was opened here, and the test keeps an empty one from replacing the
  // row's open file.
  if (file) row->file = std::move(file);
  // Width and transparency belong to the row, so they also take effect for any other word that
  // shares the device.
  row->width = width;
  row->margin = 0;
  row->reset = 0;
  // Counts the words that use the row. With two words on code 10 it is 2; the first release leaves
  // the device open and the second closes it.
  if (!same) ++row->in_use;
  *word = sc;
  // Only the first use of a row initialises the device; a further word or a reassignment continues
  // the output already under way.
  if (row->in_use == 1 && !same) {
    if (prthnd_out(nullptr, 0, sc, OUT_NOEOL, 0, PRT_INIT) != 0) return E_PRINTER_OPEN;
  }
  return 0;
}
