// File access of the tools' configuration libraries: whole-file reads, and
// writes that replace a file only once its new content is safely on disk.
#pragma once

#include <string>
#include <string_view>

namespace toolutil {

// Reads the whole file at path into out.  0, or -1 with errno (EFBIG for a
// file over kMaxFileSize bytes, which no configuration file is).
constexpr size_t kMaxFileSize = size_t(64) << 20;
int read_file(const std::string &path, std::string &out);

// Creates path, which must not exist yet, with content.  0, or -1 with errno
// and no file left behind.
int create_file(const std::string &path, std::string_view content);

// Replaces the content of the existing file path: the new content is written
// to a temporary file beside the real file (symbolic links followed), synced,
// given the old file's mode and renamed over it.  0, or -1 with errno, when
// the file is byte for byte as it was and no temporary file is left.
int write_replacing(const std::string &path, std::string_view content);

}  // namespace toolutil
