// Configuration files zand.rc (per user, in $HOME) and zand.config (in the
// installation's etc folder): mass-storage volumes, the default volume
// (MSI), the printers behind numeric select codes and the DATE$ and TIME$
// formats.  Read once at start-up; the tables live for the whole process.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>

constexpr int VOLUME_NAME_MAX = 8;     // characters of a volume or MSI name
constexpr int VOLUME_PATH_MAX = 127;   // characters of a volume path
constexpr int PRINTER_TEXT_MAX = 127;  // characters of a printer's text
constexpr int FORMAT_MAX = 79;         // characters of a DATE or TIME format
constexpr int EXPANDED_PATH_MAX = 255; // characters of a volume path after $NAME expansion

// Printer kinds of a PRINTER or PORT line.
enum PrinterKind : int32_t { PK_PIPE = 0, PK_FILE = 1, PK_PORT = 3, PK_SYSTEM = 4 };

struct volume_row {
  char name[VOLUME_NAME_MAX + 1];
  char path[VOLUME_PATH_MAX + 1];  // may hold $NAME references
};

struct printer_row {
  int32_t select_code;  // -2..99, never 8, 9 or 10 for PRINTER lines
  int32_t language;     // 1 JEX (default), 0 OTHER and PORT
  int32_t kind;         // PrinterKind
  char text[PRINTER_TEXT_MAX + 1];
};

// Reads $HOME/zand.rc, then <etc>/zand.config.  Returns 1, or -1 when a file
// exists but cannot be opened or holds a syntax error (the message has been
// written to standard error).  When the files define no volume, or the MSI
// names an undefined volume, it writes the message and ends the process with
// status 1.
int read_config();

// The same over two given files (either may be null); used by read_config
// and by tests.
int read_config_files(const char *user_file, const char *system_file);

// Reads the statements of one open file into the tables.  Returns 1, or -1
// after writing the message of the first syntax error.
int read_config_stream(std::FILE *f);

// Forgets everything read so far.
void clear_config();

// Resolves volume `name` (null or "" for the MSI volume, or the first volume
// when no MSI was configured; names compare exactly).  Returns 0, or -1 when
// there is no such volume.  When `index` is given it receives the row index.
// When `path` is given it receives the volume's path with every $NAME
// replaced by the environment variable's value, followed by "/" unless the
// path is empty or ends in "/"; -2 when that does not fit in `pathsize`.
int map_device(const char *name, char *path, std::size_t pathsize, int *index);

// Name of volume `index` (into a buffer of VOLUME_NAME_MAX + 1 bytes) and the
// temporary-name templates ":XXXXXX" and "XXX".  Returns 0, or -1 when
// `index` is not a volume.
// Either output may be null.
int get_device(int index, char *out_name, const char *out_templates[2]);

// The first printer row with `select_code`: returns 1 with its kind and text
// (a buffer of PRINTER_TEXT_MAX + 1 bytes) copied out, or -1.
int get_printer(int select_code, int *out_kind, char *out_text);

// strftime formats of DATE$ and TIME$: the configured ones, else "%m/%d/%y"
// and "%H:%M:%S".
const char *date_format();
const char *time_format();

// Read access to the tables (READ LABEL, MAPPNTR$, tests).
int volume_count();
const volume_row *volume_at(int index);
int printer_count();
const printer_row *printer_at(int index);
const char *msi_name();  // "" when no MSI line was seen
