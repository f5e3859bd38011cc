// Devices: the mass-storage volumes that file names are resolved against
// and the printers behind select codes, as the program sees them.  Set up at
// start-up after the configuration files are read; reset at every program
// end, which closes every printer and returns PRINTER IS, SYSTEM PRINTER IS
// and PRINT ALL IS to the screen.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int FNAME_MAX = 255;  // characters of a mapped path (buffers hold 256 bytes)

// Device state.
extern char msi_path[FNAME_MAX + 1];  // ends in "/" unless the volume path is empty
extern int msi_index;                 // volume index of the current MSI
extern int last_map_index;            // volume index of the last map_fname
// The volume the current program was loaded from is zd.prog_ld_idx.

// Start-up: default MSI, program-load index, CRT width 80, all three device
// assignments 8, the screen handler's continuation state and the row of
// select code 9.  Returns 0.
int setup_dev();
// Program end and exit: releases the three assignments (flushing and closing
// every printer), then the same steps as setup_dev.
void reset_device();

// File-name mapping: `name` (`length` bytes) into a path in `out_path`
// (FNAME_MAX + 1 bytes).  Returns 0, or 52 (empty volume name), 53 (NUL
// byte, or a path longer than FNAME_MAX), 77 (unknown volume).
int map_fname(char *out_path, const char *name, int length);

// MASS STORAGE IS: `spec` names a volume, with or without a leading ",";
// empty returns to the configured default.  Returns 0, 52 or 77.
int dev_msi(const char *spec, int length);
// The volume a MASS STORAGE IS spec names (same rules, same errors); an
// empty spec names the current MSI volume.
int dev_volume_index(const char *spec, int length, int *index);
// MAPVOL$: the directory of the volume (no trailing "/"); empty spec: the
// current MSI directory.
int dev_mapvol(const char *spec, int length, char *out, std::size_t size);
// MAPFNAME$: the mapped path; a spec of the form ",volume" gives the
// volume's directory without the trailing "/".
int dev_mapfname(const char *spec, int length, char *out, std::size_t size);
// MMSPEC$ and LDSPEC$: "," and the current MSI or program-load volume name.
void dev_mmspec(char *out, std::size_t size);
void dev_ldspec(char *out, std::size_t size);
// MAPPNTR$: 130 outside -2..99; "CRT", "INTERNAL", "NONEXISTENT" or the
// configured printer's command or path.
int dev_mappntr(int32_t select_code, char *out, std::size_t size);
// PNTR: the select code of the PRINTER IS device (10 for a printer named by
// a string).
int32_t dev_pntr();
// PRINTER SYNC: flushes the PRINTER IS device unless it is 8 or 9.
int dev_printer_sync();
// REQUEST and RELEASE checks: 130 outside -2..99; REQUEST also 132 for 10
// and codes without a printer.
int dev_request(int32_t select_code);
int dev_release(int32_t select_code);

// Targets and options of PRINTER IS, SYSTEM PRINTER IS and PRINT ALL IS.
struct PrinterTarget {
  enum Kind { Code, Text } kind = Code;
  int32_t code = 8;            // select code, or a device word (-6..-9)
  const char *text = nullptr;  // string target
  int32_t length = 0;
};
struct PrinterOption {
  enum Kind { Width, Size, Transparent } kind;
  int32_t value;
};

// Assigns the device of `pseudo` (-3, -4 or -5).  Returns 0 or an error:
// 19 (option value), 53, 130, 132, 134, 140, 170, 1004 or a file error.  A
// failed assignment leaves the previous one in place.
int set_printer(int32_t pseudo, const PrinterTarget &target, const PrinterOption *options,
                int option_count);
// Releases the device of `pseudo`: flush, and close when it was the row's
// last user.  Returns 0 or the flush or close error.
int res_printer(int32_t pseudo);

// Select codes given to printers named by a string: DEV_STRING_BASE + row.
constexpr int32_t DEV_STRING_BASE = 100;

// Where an error of releasing the previous assignment goes (it is recorded
// as the program error without stopping the statement).

