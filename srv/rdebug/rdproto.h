// The remote-debug wire format: a 32-bit length of the body, then the body;
// integers big-endian; str16 / str32 a 16- / 32-bit length counting the
// bytes and a final NUL, then the bytes and the NUL.
//
// RdWriter builds one message in a buffer it keeps between messages;
// RdReader decodes a received body in place.  A field that would run past
// the body, or a string that is empty or lacks its final NUL, fails the
// reader (failed(), with what was expected and where).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RdWriter {
 public:
  // Starts a new message (the length is filled in by data()).
  void begin();
  void u8(uint8_t v);
  void u16(uint16_t v);
  void u32(uint32_t v);
  void str16(const char *text, size_t n);
  void str16(const char *text);
  void str32(const char *text, size_t n);
  // The whole message, its length word set.
  const uint8_t *data();
  size_t size() const { return buf_.size(); }

 private:
  std::vector<uint8_t> buf_;
};

class RdReader {
 public:
  RdReader(const uint8_t *body, size_t n) : p_(body), n_(n) {}
  bool u8(uint8_t *v);
  bool u16(uint16_t *v);
  bool u32(uint32_t *v);
  // The text (NUL-terminated in the body) and its length without the NUL.
  bool str16(const char **text, size_t *len);
  bool str32(const char **text, size_t *len);
  bool failed() const { return failed_; }
  const char *expected() const { return what_; }
  size_t offset() const { return at_; }
  size_t remaining() const { return n_ - pos_; }

 private:
  bool fail(const char *what);
  bool str(size_t width, const char **text, size_t *len);
  const uint8_t *p_;
  size_t n_;
  size_t pos_ = 0;
  bool failed_ = false;
  const char *what_ = "";
  size_t at_ = 0;
};

// The debugger's requests, decoded.
enum : uint16_t {
  RD_DISCONNECT = 0,
  RD_KILL = 1,
  RD_CONT = 2,
  RD_CMD = 3,
  RD_GET_LOCATION = 4,
  RD_GET_STACK = 5,
  RD_GET_FILE = 6,
  RD_BREAK = 7,
  RD_GET_ELEMENTS = 8,
  RD_SET_OBJECT = 9,
  RD_BREAKPOINT = 11,
};

struct RdBreakpoint {
  std::string file;
  uint16_t segment;
  uint16_t line;
};

struct RdRequest {
  uint16_t type = 0;
  uint16_t op = 0, flags = 0;        // cont
  std::string text;                  // cmd, get_file path, set_object value
  uint32_t context = 0;              // get_elements, set_object
  uint16_t id_cnt = 0;
  uint16_t ids[3] = {};
  std::vector<RdBreakpoint> breakpoints;
};

// Decodes a request body: 0, or -1 with the reader's failure traced by the
// caller.  get_elements and set_object with more than three ids decode
// (id_cnt keeps the count, the ids beyond three are skipped) so that the
// caller can answer "Unsupported container level".
int rd_decode_request(const uint8_t *body, size_t n, RdRequest *out, RdReader *reader);

// The start-up message.
struct RdStartup {
  uint16_t protocol_rev = 0, byte_order = 0;
  std::string platform, charset, user_id, token;
};
int rd_decode_startup(const uint8_t *body, size_t n, RdStartup *out, RdReader *reader);
