#include "crt/keydecode.h"

#include <cstring>

namespace {

KeyEvent make(uint8_t vkey, uint8_t mods, bool enhanced, uint16_t ch = 0) {
  KeyEvent e;
  e.vk = vkey;
  e.mods = mods;
  e.enhanced = enhanced;
  e.ch = ch;
  return e;
}

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
uint8_t mods_of_param(int m) {
  if (m < 2) return 0;
  int bits = m - 1;
  uint8_t r = 0;
  if (bits & 1) r |= MOD_SHIFT;
  if (bits & (2 | 8)) r |= MOD_ALT;
  if (bits & 4) r |= MOD_CTRL;
  return r;
}

// Key of a letter that ends a cursor or function-key sequence (CSI or SS3).
bool final_key(unsigned char f, KeyEvent *e) {
  switch (f) {
    case 'A': *e = make(vk::UP, 0, true); return true;
    case 'B': *e = make(vk::DOWN, 0, true); return true;
    case 'C': *e = make(vk::RIGHT, 0, true); return true;
    case 'D': *e = make(vk::LEFT, 0, true); return true;
    case 'H': *e = make(vk::HOME, 0, true); return true;
    case 'F': *e = make(vk::END, 0, true); return true;
    case 'E': *e = make(vk::CLEAR, 0, false); return true;  // keypad 5
    case 'P': *e = make(vk::F1, 0, false); return true;
    case 'Q': *e = make(vk::F1 + 1, 0, false); return true;
    case 'R': *e = make(vk::F1 + 2, 0, false); return true;
    case 'S': *e = make(vk::F1 + 3, 0, false); return true;
    case 'Z': *e = make(vk::TAB, MOD_SHIFT, false, 9); return true;
    default: return false;
  }
}

// Keys of the application keypad (SS3 j..y, M, X).
bool keypad_key(unsigned char f, KeyEvent *e) {
  if (f >= 'p' && f <= 'y') { *e = make(uint8_t(vk::NUMPAD0 + (f - 'p')), 0, false, uint16_t('0' + (f - 'p'))); return true; }
  switch (f) {
    case 'M': *e = make(vk::RETURN, 0, true, 13); return true;
    case 'j': *e = make(vk::MULTIPLY, 0, false, '*'); return true;
    case 'k': *e = make(vk::ADD, 0, false, '+'); return true;
    case 'l': *e = make(vk::OEM_COMMA, 0, false, ','); return true;
    case 'm': *e = make(vk::SUBTRACT, 0, false, '-'); return true;
    case 'n': *e = make(vk::DECIMAL, 0, false, '.'); return true;
    case 'o': *e = make(vk::DIVIDE, 0, true, '/'); return true;
    case 'X': *e = make(vk::OEM_PLUS, 0, false, '='); return true;
    default: return false;
  }
}

// Keys of "CSI n ~".
bool tilde_key(int n, KeyEvent *e) {
  static const int fkeys[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6}, {18, 7},
                                 {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}, {25, 13}, {26, 14},
                                 {28, 15}, {29, 16}, {31, 17}, {32, 18}, {33, 19}, {34, 20}};
  switch (n) {
    case 1: case 7: *e = make(vk::HOME, 0, true); return true;
    case 2: *e = make(vk::INSERT, 0, true); return true;
    case 3: *e = make(vk::DELETE, 0, true); return true;
    case 4: case 8: *e = make(vk::END, 0, true); return true;
    case 5: *e = make(vk::PRIOR, 0, true); return true;
    case 6: *e = make(vk::NEXT, 0, true); return true;
    default: break;
  }
  for (auto &f : fkeys) {
    if (f[0] == n) {
      int k = f[1];
      // F13 and up are the shifted F1 .. F8 of terminals that number them on.
      if (k > 12) *e = make(uint8_t(vk::F1 + k - 13), MOD_SHIFT, false);
      else *e = make(uint8_t(vk::F1 + k - 1), 0, false);
      return true;
    }
  }
  return false;
}

bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

KeyEvent key_event_of_char(int c, unsigned char backspace) {
  KeyEvent e;
  if (c == 0) { e.kind = KeyEvent::CTRL_BREAK; return e; }
  if (c == 3) { e.kind = KeyEvent::CTRL_C; e.vk = 0x43; e.mods = MOD_CTRL; e.ch = 3; return e; }
  if (c == backspace) return make(vk::BACK, 0, false, 8);
  switch (c) {
    case 0x7F: return make(vk::BACK, MOD_CTRL, false, 127);
    case 9: return make(vk::TAB, 0, false, 9);
    case 13: return make(vk::RETURN, 0, false, 13);
    case 27: return make(vk::ESCAPE, 0, false, 27);
    case 28: return make(vk::OEM_5, MOD_CTRL, false, 28);
    case 29: return make(vk::OEM_6, MOD_CTRL, false, 29);
    case 30: return make('6', MOD_CTRL | MOD_SHIFT, false, 30);
    case 31: return make(vk::OEM_MINUS, MOD_CTRL | MOD_SHIFT, false, 31);
    default: break;
  }
  if (c >= 1 && c <= 26) return make(uint8_t(0x40 + c), MOD_CTRL, false, uint16_t(c));
  uint8_t v = 0;
  bool shift = false;
  if (key_of_char(c, &v, &shift)) return make(v, shift ? MOD_SHIFT : 0, false, uint16_t(c));
  return make(0, 0, false, uint16_t(c & 0xFF));
}

KeyDecoder::KeyDecoder() = default;

void KeyDecoder::set_utf8(bool on, FromUnicode from_unicode) {
  utf8_ = on;
  from_unicode_ = from_unicode;
}

void KeyDecoder::add_sequence(const std::string &bytes, const KeyEvent &ev) {
  if (bytes.size() < 2 || bytes.size() >= sizeof buf_ || bytes[0] != 0x1B) return;
  for (Seq &s : seqs_)
    if (s.bytes == bytes) { s.ev = ev; return; }
  seqs_.push_back(Seq{bytes, ev});
}

int KeyDecoder::decode_char(size_t pos, bool timed_out, KeyEvent *out) {
  unsigned char b = buf_[pos];
  if (!utf8_ || b < 0x80) {
    *out = key_event_of_char(b, backspace_);
    return 1;
  }
  size_t need = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  *out = KeyEvent{};
  if (need == 0) return 1;  // a stray continuation or invalid lead byte
  size_t have = len_ - pos;
  for (size_t i = 1; i < need && i < have; ++i)
    if ((buf_[pos + i] & 0xC0) != 0x80) return int(i);  // broken sequence: drop it
  if (have < need) return timed_out ? int(have) : 0;
  uint32_t u = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < need; ++i) u = (u << 6) | (buf_[pos + i] & 0x3F);
  int c = from_unicode_ ? from_unicode_(u) : (u < 256 ? int(u) : -1);
  if (c > 0 && c < 256) *out = key_event_of_char(c, backspace_);
  return int(need);
}

int KeyDecoder::decode_escape(size_t pos, bool timed_out, uint8_t extra, KeyEvent *out) {
  size_t have = len_ - pos;
  // Key strings of the terminal description first, longest match.
  size_t best = 0;
  const KeyEvent *best_ev = nullptr;
  for (const Seq &s : seqs_) {
    size_t n = s.bytes.size();
    if (have < n) {
      if (!timed_out && std::memcmp(buf_ + pos, s.bytes.data(), have) == 0) return 0;
    } else if (n > best && std::memcmp(buf_ + pos, s.bytes.data(), n) == 0) {
      best = n;
      best_ev = &s.ev;
    }
  }
  if (best_ev) {
    *out = *best_ev;
    out->mods |= extra;
    return int(best);
  }
  if (have == 1) {
    if (!timed_out) return 0;
    *out = make(vk::ESCAPE, extra, false, 27);
    return 1;
  }
  unsigned char b = buf_[pos + 1];
  if (b == '[' || b == 'O') {
    // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E.
    // SS3: optional digits, then one final byte.
    size_t i = pos + 2;
    if (b == '[' && i < len_ && buf_[i] == '[') {
      // Linux console function keys: ESC [ [ A .. E.
      if (i + 1 >= len_) return timed_out ? int(len_ - pos) : 0;
      unsigned char f = buf_[i + 1];
      *out = KeyEvent{};
      if (f >= 'A' && f <= 'E') *out = make(uint8_t(vk::F1 + (f - 'A')), extra, false);
      return int(i + 2 - pos);
    }
    while (i < len_ && (b == '[' ? (buf_[i] >= 0x20 && buf_[i] <= 0x3F) : (buf_[i] >= '0' && buf_[i] <= '9'))) ++i;
    if (i >= len_) {
      if (!timed_out) return 0;
      if (len_ - pos == 2) {  // ESC [ or ESC O alone: Alt with that character
        *out = key_event_of_char(b, backspace_);
        out->mods |= MOD_ALT | extra;
        return 2;
      }
      *out = KeyEvent{};
      return int(len_ - pos);
    }
    unsigned char f = buf_[i];
    int consumed = int(i + 1 - pos);
    *out = KeyEvent{};
    if (!is_final(f)) return consumed - 1 > 0 ? consumed - 1 : 1;
    // Parameters, split at ';'.
    int params[4] = {0, 0, 0, 0};
    int np = 0;
    bool priv = false;
    for (size_t k = pos + 2; k < i; ++k) {
      unsigned char c = buf_[k];
      if (c >= '0' && c <= '9') {
        if (np == 0) np = 1;
        if (np <= 4 && params[np - 1] < 100000) params[np - 1] = params[np - 1] * 10 + (c - '0');
      } else if (c == ';') {
        if (np == 0) np = 1;
        ++np;
      } else {
        priv = true;  // private markers and intermediates: not a key
      }
    }
    if (priv) return consumed;
    KeyEvent e;
    bool ok = false;
    uint8_t mods = 0;
    if (b == 'O') {
      ok = keypad_key(f, &e) || final_key(f, &e);
      if (np >= 1) mods = mods_of_param(params[0]);
    } else if (f == '~') {
      if (params[0] == 27 && np >= 3) {  // modifyOtherKeys: CSI 27 ; m ; code ~
        e = key_event_of_char(params[2] & 0xFF, backspace_);
        ok = params[2] > 0 && params[2] < 256;
        mods = mods_of_param(params[1]);
      } else {
        ok = tilde_key(params[0], &e);
        if (np >= 2) mods = mods_of_param(params[1]);
      }
    } else if (f == 'u') {  // CSI code ; m u
      e = key_event_of_char(params[0] & 0xFF, backspace_);
      ok = params[0] > 0 && params[0] < 256;
      if (np >= 2) mods = mods_of_param(params[1]);
    } else {
      ok = final_key(f, &e);
      if (np >= 2) mods = mods_of_param(params[1]);
    }
    if (!ok) return consumed;
    if ((f == '~' && params[0] == 27) || f == 'u') {
      // A character key reported with its modifiers: with Ctrl or Alt the
      // key map's modifier columns apply; Shift alone gives the shifted
      // character.
      if (mods & (MOD_CTRL | MOD_ALT)) e.ch = 0;
      else if ((mods & MOD_SHIFT) && e.ch >= 'a' && e.ch <= 'z') e.ch = uint16_t(e.ch - 32);
    }
    e.mods |= mods | extra;
    *out = e;
    return consumed;
  }
  if (b == 0x1B) {
    // ESC followed by another escape sequence: two keys, the ESC (a prefix
    // key of its own) and then the key of that sequence, however close
    // together they came.  Alt with a cursor or function key comes as the
    // terminal's modifier sequence (CSI 1;3D).
    *out = make(vk::ESCAPE, extra, false, 27);
    return 1;
  }
  KeyEvent next;
  int n = decode_char(pos + 1, timed_out, &next);
  if (n == 0) return 0;
  if (next.kind != KeyEvent::KEY || (next.mods & MOD_CTRL)) {
    // ESC followed by a Ctrl key (whose key-map column takes no Alt), a
    // break or Ctrl-C: two keys as well, so that the ESC typed before them
    // is not lost when both come in one read.
    *out = make(vk::ESCAPE, extra, false, 27);
    return 1;
  }
  if (next.vk != 0 || next.ch != 0) next.mods |= MOD_ALT | extra;
  *out = next;
  return n + 1;
}

int KeyDecoder::decode_at(size_t pos, bool timed_out, uint8_t extra, KeyEvent *out) {
  if (buf_[pos] == 0x1B) return decode_escape(pos, timed_out, extra, out);
  return decode_char(pos, timed_out, out);
}

void KeyDecoder::run(bool timed_out, Sink sink, void *ctx) {
  size_t pos = 0;
  while (pos < len_) {
    KeyEvent ev;
    int n = decode_at(pos, timed_out, 0, &ev);
    if (n == 0) break;
    pos += size_t(n);
    if (ev.kind != KeyEvent::KEY || ev.vk != 0 || ev.ch != 0) sink(ctx, ev);
  }
  if (pos > 0) {
    std::memmove(buf_, buf_ + pos, len_ - pos);
    len_ -= pos;
  }
}

void KeyDecoder::feed(const unsigned char *bytes, size_t n, Sink sink, void *ctx) {
  while (n > 0) {
    size_t room = sizeof buf_ - len_;
    if (room == 0) {  // an endless sequence: give up on what is buffered
      run(true, sink, ctx);
      continue;
    }
    size_t take = n < room ? n : room;
    std::memcpy(buf_ + len_, bytes, take);
    len_ += take;
    bytes += take;
    n -= take;
    run(false, sink, ctx);
  }
}

void KeyDecoder::flush(Sink sink, void *ctx) {
  run(true, sink, ctx);
  len_ = 0;
}
