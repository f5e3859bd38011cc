// Decoder of the bytes that a terminal sends for key presses: characters
// (UTF-8 or the code page's bytes), control characters and the escape
// sequences of xterm-like terminals, plus any key strings the terminfo entry
// names.  Each decoded key becomes a KeyEvent for the key map.  A lone ESC
// and ESC as the Alt prefix of a character are told apart by time: a
// sequence left incomplete is finished by `flush()` when no further byte
// came in time.  ESC followed by another escape sequence is two keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crt/keymap.h"

class KeyDecoder {
 public:
  using Sink = void (*)(void *ctx, const KeyEvent &ev);
  // Unicode to code-page character, or -1 when the code page lacks it.
  using FromUnicode = int (*)(uint32_t u);

  KeyDecoder();

  // UTF-8 input (characters are decoded and converted with `from_unicode`)
  // or single-byte input in the code page.
  void set_utf8(bool on, FromUnicode from_unicode);
  // The byte that the terminal sends for Backspace (0x7F or 0x08).
  void set_backspace(unsigned char byte) { backspace_ = byte; }
  // A key string of the terminal (from terminfo) and the key it stands for.
  void add_sequence(const std::string &bytes, const KeyEvent &ev);

  void feed(const unsigned char *bytes, size_t n, Sink sink, void *ctx);
  // True while buffered bytes may still become a longer sequence.
  bool incomplete() const { return len_ > 0; }
  // No more bytes came in time: decode what is buffered as it stands.
  void flush(Sink sink, void *ctx);
  void reset() { len_ = 0; }

 private:
  // Result of one decoding step over buf_[0..len_).
  int decode(bool timed_out, Sink sink, void *ctx);
  int decode_at(size_t pos, bool timed_out, uint8_t extra_mods, KeyEvent *out);
  int decode_escape(size_t pos, bool timed_out, uint8_t extra_mods, KeyEvent *out);
  int decode_char(size_t pos, bool timed_out, KeyEvent *out);
  void run(bool timed_out, Sink sink, void *ctx);

  struct Seq {
    std::string bytes;
    KeyEvent ev;
  };
  std::vector<Seq> seqs_;
  bool utf8_ = true;
  FromUnicode from_unicode_ = nullptr;
  unsigned char backspace_ = 0x7F;
  unsigned char buf_[64];
  size_t len_ = 0;
};

// The key event of a character typed alone (printable or control).
KeyEvent key_event_of_char(int c, unsigned char backspace);
