// The remote-debug wire format (rdproto.h).
#include "srv/rdebug/rdproto.h"

#include <cstring>

void RdWriter::begin() {
  buf_.clear();
  // Four bytes are kept free for the length word, since the body's size is known only once data()
  // is called.
  buf_.resize(4);
}

void RdWriter::u8(uint8_t v) { buf_.push_back(v); }

void RdWriter::u16(uint16_t v) {
  buf_.push_back(uint8_t(v >> 8));
  buf_.push_back(uint8_t(v));
}

void RdWriter::u32(uint32_t v) {
  u16(uint16_t(v >> 16));
  u16(uint16_t(v));
}

void RdWriter::str16(const char *text, size_t n) {
  // The length word counts the NUL too, so 0xFFFE bytes are the most it can announce: n + 1 is
  // then 0xFFFF. Longer text is cut there.
  if (n > 0xFFFE) n = 0xFFFE;
  u16(uint16_t(n + 1));
  buf_.insert(buf_.end(), text, text + n);
  buf_.push_back(0);
}

void RdWriter::str16(const char *text) { str16(text, std::strlen(text)); }

void RdWriter::str32(const char *text, size_t n) {
  u32(uint32_t(n + 1));
  buf_.insert(buf_.end(), text, text + n);
  buf_.push_back(0);
}

const uint8_t *RdWriter::data() {
  // The length leaves out its own four bytes: after a u16 and a u32 the buffer holds 10 bytes and
  // n is 6. begin() must have run before, or the subtraction wraps.
  uint32_t n = uint32_t(buf_.size() - 4);
  buf_[0] = uint8_t(n >> 24);
  buf_[1] = uint8_t(n >> 16);
  buf_[2] = uint8_t(n >> 8);
  buf_[3] = uint8_t(n);
  return buf_.data();
}

bool RdReader::fail(const char *what) {
  // Only the first failure is kept. Every read tests failed_ first, so later ones fail as well
  // without moving what_ and at_ away from the field that went wrong.
  if (!failed_) {
    failed_ = true;
    what_ = what;
    at_ = pos_;
  }
  return false;
}

bool RdReader::u8(uint8_t *v) {
  if (failed_ || n_ - pos_ < 1) return fail("8bit Integer");
  *v = p_[pos_++];
  return true;
}

bool RdReader::u16(uint16_t *v) {
  if (failed_ || n_ - pos_ < 2) return fail("16bit Integer");
  *v = uint16_t(p_[pos_] << 8 | p_[pos_ + 1]);
  pos_ += 2;
  return true;
}

bool RdReader::u32(uint32_t *v) {
  if (failed_ || n_ - pos_ < 4) return fail("32bit Integer");
  *v = uint32_t(p_[pos_]) << 24 | uint32_t(p_[pos_ + 1]) << 16 | uint32_t(p_[pos_ + 2]) << 8 | p_[pos_ + 3];
  pos_ += 4;
  return true;
}

bool RdReader::str(size_t width, const char **text, size_t *len) {
  if (failed_ || n_ - pos_ < width) return fail("String");
  size_t start = pos_;
  uint32_t count = 0;
  for (size_t k = 0; k < width; ++k) count = count << 8 | p_[pos_ + k];
  // The order of the tests matters: a count of 0 has no room for the NUL, and a count past the end
  // must be refused before the last byte is looked at. With width 2, the bytes 00 03 61 62 00 give
  // count 3, a NUL in the last place and a length of 2.
  if (count < 1 || count > n_ - pos_ - width || p_[pos_ + width + count - 1] != 0) {
    pos_ = start;
    return fail("String");
  }
  *text = reinterpret_cast<const char *>(p_ + pos_ + width);
  *len = count - 1;
  pos_ += width + count;
  return true;
}

bool RdReader::str16(const char **text, size_t *len) { return str(2, text, len); }
bool RdReader::str32(const char **text, size_t *len) { return str(4, text, len); }

namespace {

bool take(RdReader &r, std::string *out) {
  const char *t;
  size_t n;
  if (!r.str16(&t, &n)) return false;
  out->assign(t, n);
  return true;
}

}  // namespace

int rd_decode_request(const uint8_t *body, size_t n, RdRequest *out, RdReader *reader) {
  RdReader &r = *reader;
  *out = RdRequest{};
  if (!r.u16(&out->type)) return -1;
  switch (out->type) {
    case RD_CONT:
      if (!r.u16(&out->op) || !r.u16(&out->flags)) return -1;
      break;
    case RD_CMD:
    case RD_GET_FILE:
      if (!take(r, &out->text)) return -1;
      break;
    case RD_GET_ELEMENTS:
    case RD_SET_OBJECT: {
      if (!r.u32(&out->context) || !r.u16(&out->id_cnt)) return -1;
      // All ids are read, whatever their number, because the text of a set_object comes right
      // after them; only the first three have a place in ids.
      for (uint16_t i = 0; i < out->id_cnt; ++i) {
        uint16_t id;
        if (!r.u16(&id)) return -1;
        if (i < 3) out->ids[i] = id;
      }
      if (out->type == RD_SET_OBJECT && !take(r, &out->text)) return -1;
      break;
    }
    case RD_BREAKPOINT: {
      uint16_t count;
      if (!r.u16(&count)) return -1;
      for (uint16_t i = 0; i < count; ++i) {
        RdBreakpoint b;
        if (!take(r, &b.file) || !r.u16(&b.segment) || !r.u16(&b.line)) return -1;
        out->breakpoints.push_back(std::move(b));
      }
      break;
    }
    // The other types, unknown ones included, decode to the type alone; bytes after it stay
    // unread.
    default: break;
  }
  (void)body;
  (void)n;
  return 0;
}

int rd_decode_startup(const uint8_t *body, size_t n, RdStartup *out, RdReader *reader) {
  RdReader &r = *reader;
  (void)body;
  (void)n;
  if (!r.u16(&out->protocol_rev) || !r.u16(&out->byte_order)) return -1;
  if (!take(r, &out->platform) || !take(r, &out->charset) || !take(r, &out->user_id) || !take(r, &out->token))
    return -1;
  return 0;
}
