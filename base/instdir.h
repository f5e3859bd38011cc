// Installation directories: the folders of the installation, found through
// the settings layer (section "Directories").  A folder without its own value
// is the base directory followed by "/" and its name.
#pragma once

// Reads value `name` of section `subkey` (null or "" for the values before
// the first section) into `buf`.  Returns the length of the text, or -1 when
// no settings file has it or it does not fit in `size` bytes with its NUL.
int reg_query_value(const char *subkey, const char *name, char *buf, int size);

// BaseDirectory of Directories.  When it is missing the process ends with
// status 2 after telling the user.
int get_basedir(char *buf, int size);

// Folder `name` of Directories, else the base directory plus "/name".
int get_subdir(const char *name, char *buf, int size);

// The folders used by the interpreter.  Each returns one shared buffer that
// the next call overwrites.
const char *get_dll_dir();
const char *get_terminfo_dir();
const char *get_etc_dir();
