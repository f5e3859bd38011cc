// The wire protocol of an external dialog server: requests and results in
// one framing, both directions, every number an unsigned 32-bit big-endian
// word:
//
//   T            the total length, counting these 4 bytes: 4 + 88 + S
//   word 0       88 + S
//   word 1       0 in a request; non-zero in a result: the server found an
//                error in the client's request
//   word 2       the request or result code
//   words 3-21   the code's fields, unused ones 0
//   S bytes      the strings, each with its NUL, the area padded to 4
//
// A string field holds the string's offset in the string area plus 1 (0:
// no string, read as empty).  Values travel as a type word (0 void, 1
// integer, 2 string) and a value word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dlg/dialog.h"

enum DrvCode : int {
  DMDRV_STOP = 2,
  DMDRV_DEBUG = 3,
  DMDRV_NEW = 4,
  DMDRV_DEL = 5,
  DMDRV_SET = 6,
  DMDRV_GET = 7,
  DMDRV_LOAD = 8,
  DMDRV_DRAW = 9,
  DMDRV_DO = 10,
  DMDRV_STATUS = 12,
  DMDRV_POPUP = 13,
  DMDRV_RULE = 14,
  DMDRV_FUNC = 15,
  DMDRV_ASYNC = 16,
  DMDRV_HELP = 17,
};

// Value types on the wire.
enum : uint32_t { WT_VOID = 0, WT_INT = 1, WT_STRING = 2 };

// The client's own statuses.
enum : int {
  DRV_START = 31,          // start or connection failed, bad spec, another name
  DRV_MEMORY = 32,         // buffer size 0 or no memory
  DRV_NOT_CONNECTED = 33,  // not connected or another handle name
  DRV_OVERFLOW = 34,       // a string does not fit the protocol buffer
  DRV_BROKEN = 35,         // send or receive failed, or a bad length
  DRV_INTERNAL = 36,       // bad request or value type, bad or unexpected result
};

constexpr size_t DRV_HEADER = 4;  // the total length
constexpr size_t DRV_FIXED = 88;  // words 0-21
constexpr int DRV_WORDS = 22;
constexpr int DRV_PAIRS = 8;      // value pairs of RULE and FUNC

// A request in host form: numbers and strings (not owned) by word.
struct DrvRequest {
  int code = 0;
  uint32_t word[DRV_WORDS] = {};
  std::string_view text[DRV_WORDS];
  bool is_text[DRV_WORDS] = {};

  explicit DrvRequest(int c) : code(c) {}
  void num(int w, int32_t v) { word[w] = uint32_t(v); }
  void str(int w, std::string_view s) {
    is_text[w] = true;
    text[w] = s;
  }
  // A value as a type word at `w` and its value at w + 1.
  void value(int w, const DialogValue &v);
};

// Encodes `req` with its length into `buf` (`cap` bytes: the length, the
// fixed part and the string room): 0 with the message's size in *size,
// DRV_OVERFLOW when the strings do not fit, DRV_INTERNAL for a code that is
// no request or a bad value type.
int drv_encode(const DrvRequest &req, uint8_t *buf, size_t cap, size_t *size);

// A result in host form; `text` (the string of word 5: DO's object path, a
// string value) points into the decoded message.
struct DrvResult {
  int code = 0;
  int32_t word3 = 0;  // status (ASYNC: the mode)
  int32_t word4 = 0;  // value type, DO's event, POPUP's button
  int32_t word5 = 0;  // value
  std::string_view text;
  // The value of GET, RULE and FUNC in the toolkit's form.
  DialogValue value() const;
};

// Decodes the `n` bytes after a message's length: 0, DRV_BROKEN when the
// framing is wrong (shorter than the fixed part, word 0 not n), DRV_INTERNAL
// for a result the client rejects (word 1 set, an unknown code, a bad value
// type, a string outside the string area).
int drv_decode(const uint8_t *body, size_t n, DrvResult *out);

// The 12-byte hello of the client, and the check of the server's first 12
// bytes: the count of further bytes to drop (0 to 248), or -1.
void drv_hello(uint8_t out[12]);
int drv_hello_check(const uint8_t in[12]);
