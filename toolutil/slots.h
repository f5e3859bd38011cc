// The open-file table shared in form by the profile and the keyword-file
// libraries: three slots, each holding a file read at open and a position
// in it, with the state of the slot's last step (0 found, 1 not found or end
// of file, -1 error).  Each library has a table of its own.
#pragma once

#include <cerrno>
#include <string>

#include "toolutil/fileio.h"

namespace toolutil {

struct ReadSlot {
  bool open = false;
  std::string data;
  size_t pos = 0;
  int state = 0;
};

class SlotTable {
 public:
  static constexpr int kSlots = 3;

  void init() {
    for (ReadSlot &s : slots_) s = ReadSlot{};
    initialised_ = true;
  }
  void close_all() {
    for (ReadSlot &s : slots_) s = ReadSlot{};
    initialised_ = false;
  }
  // The first free slot with path read into it; -1 with ENOSPC when all are
  // in use, -1 with the open's errno when the file cannot be read.
  int open(const std::string &path) {
    if (!initialised_) init();
    for (int i = 0; i < kSlots; ++i) {
      if (slots_[i].open) continue;
      ReadSlot s;
      if (read_file(path, s.data) != 0) return -1;
      s.open = true;
      slots_[i] = std::move(s);
      return i;
    }
    errno = ENOSPC;
    return -1;
  }
  // The open slot, or null with EINVAL.
  ReadSlot *get(int slot) {
    if (!initialised_ || slot < 0 || slot >= kSlots || !slots_[slot].open) {
      errno = EINVAL;
      return nullptr;
    }
    return &slots_[slot];
  }
  int close(int slot) {
    ReadSlot *s = get(slot);
    if (!s) return -1;
    *s = ReadSlot{};
    return 0;
  }

 private:
  ReadSlot slots_[kSlots];
  bool initialised_ = false;
};

}  // namespace toolutil
