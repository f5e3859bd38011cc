// Form files (formfile.h).
#include "crt/formfile.h"

#include <algorithm>

namespace formfile {

namespace {

constexpr uint16_t CELL_SET1 = 0x1000, CELL_SET2 = 0x2000, CELL_IN = 0x4000, CELL_OUT = 0x8000;
constexpr size_t MAX_CELLS = 32767;  // cells of one line

inline size_t rounded(size_t bytes) { return (bytes + BLOCK - 1) / BLOCK * BLOCK; }
inline unsigned word_at(const uint8_t *p) { return unsigned(p[0]) << 8 | p[1]; }

void put_word(std::vector<uint8_t> *out, unsigned w) {
  out->push_back(uint8_t(w >> 8));
  out->push_back(uint8_t(w));
}

void pad_block(std::vector<uint8_t> *out, size_t from) {
  size_t n = out->size() - from;
  out->resize(from + rounded(n), 0);
}

// The cell of a text byte under attribute byte `attr` and field bits.
uint16_t cell_of(unsigned c, unsigned attr, uint16_t field) {
  uint16_t enh = uint16_t((attr & 0x78) << 5);
  uint16_t ch;
  switch (attr & 3) {
    case 0: ch = uint16_t(c); break;
    case 1: ch = c < 0x20 ? uint16_t(CELL_SET1 | 0xA0 | c) : uint16_t(CELL_SET2 | 0x80 | c); break;
    case 2: ch = c < 0x20 ? uint16_t(0xA0 | c) : uint16_t((c + 0x60) & 0xFF); break;
    default: ch = ' '; break;
  }
  return uint16_t(ch | enh | field);
}

// The kind a field position has in the header lists (1 output, 2 input,
// 3 both; 0 none).
int listed_kind(const std::vector<int32_t> &d, unsigned pos) {
  int kind = 0;
  int ni = d[4] - 6, no = d[6] - d[5];
  for (int i = 0; i < ni; ++i)
    if (unsigned(d[7 + i]) == pos) kind |= 2;
  for (int i = 0; i < no; ++i)
    if (unsigned(d[7 + 2 * ni + i]) == pos) kind |= 1;
  return kind;
}

// Decodes the record at `at` of line `line` (1-based) into *out.  With
// `header_fields`, the positions of the marks that start a listed field are
// added to *marked.
int decode_line(const uint8_t *data, size_t size, size_t at, int line, bool header_fields,
                const std::vector<int32_t> &desc, Line *out, std::vector<unsigned> *marked) {
  if (at + 2 > size || data[at] != 0xFC || data[at + 1] != 0xFE) return NOT_COMPATIBLE;
  size_t p = at + 2;
  unsigned attr = 0;
  uint16_t field = 0;
  for (;;) {
    if (p >= size) return NOT_COMPATIBLE;
    unsigned b = data[p++];
    if (b == 0xFF) return OK;
    if (b == 0xFD) {
      for (;;) {
        if (p >= size) return NOT_COMPATIBLE;
        unsigned c = data[p++];
        if (c == 0xFC) break;
        if (out->cells.size() >= MAX_CELLS) return NOT_COMPATIBLE;
        out->cells.push_back(cell_of(c, attr, field));
      }
    } else if (b >= 0x84 && b <= 0x87) {
      int kind = int(b & 3);
      if (header_fields && kind) {
        unsigned pos = unsigned(line) << 8 | unsigned(out->cells.size() & 0xFF);
        int listed = out->cells.size() > 0xFF ? 0 : listed_kind(desc, pos);
        if (listed && listed != kind) return NOT_COMPATIBLE;
        if (listed) marked->push_back(pos);
        kind = listed;
      }
      field = uint16_t((kind & 2 ? CELL_IN : 0) | (kind & 1 ? CELL_OUT : 0));
    } else {
      attr = b;
    }
  }
}

}  // namespace

int decode(const uint8_t *data, size_t size, bool header_fields, Form *out) {
  if (size < 14) return NOT_COMPATIBLE;
  unsigned w0 = word_at(data), w1 = word_at(data + 2), w2 = word_at(data + 4);
  unsigned w4 = word_at(data + 8), w5 = word_at(data + 10), w6 = word_at(data + 12);
  if (w2 < 7 || w4 < 6 || w6 < w5 || w0 % 3) return NOT_COMPATIBLE;
  size_t ni = w4 - 6, no = w6 - w5;
  if (7 + 2 * ni + no > w2) return NOT_COMPATIBLE;
  size_t hdr = rounded(size_t(w2) * 2), dir = rounded(size_t(w0) * 2), body = rounded(size_t(w1) * 2);
  if (size < hdr + dir + body) return NOT_COMPATIBLE;
  Form f;
  f.desc.resize(w2);
  for (unsigned i = 0; i < w2; ++i) f.desc[i] = int16_t(word_at(data + 2 * i));
  // The sizes and bounds as read (unsigned); the INTEGER descriptor holds them signed.
  std::vector<int32_t> bounds(f.desc);
  bounds[4] = int32_t(w4);
  bounds[5] = int32_t(w5);
  bounds[6] = int32_t(w6);
  for (size_t i = 7; i < bounds.size(); ++i) bounds[i] = int32_t(word_at(data + 2 * i));
  // Every position of the change order is one of the input fields.
  for (size_t i = 0; i < ni; ++i) {
    unsigned cf = unsigned(bounds[7 + ni + i]);
    bool found = false;
    for (size_t j = 0; j < ni && !found; ++j) found = unsigned(bounds[7 + j]) == cf;
    if (!found) return NOT_COMPATIBLE;
  }
  const uint8_t *directory = data + hdr;
  const uint8_t *lines = directory + dir;
  size_t lines_size = size_t(w1) * 2;
  size_t count = w0 / 3;
  f.lines.resize(count);
  std::vector<unsigned> marked;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *e = directory + 6 * i;
    size_t at = size_t(word_at(e)) * 2;
    f.lines[i].form = (word_at(e + 4) & 0x8000) != 0;
    if (int rc = decode_line(lines, lines_size, at, int(i + 1), header_fields, bounds, &f.lines[i], &marked))
      return rc;
  }
  // Every listed field is in the records: a mark of its kind starts at its
  // position, or the cell there lies in a field of that kind (two fields
  // of one kind side by side share a mark).  Lists that name places the
  // marks do not (lines of another screen) would lose what is typed.
  if (header_fields) {
    std::sort(marked.begin(), marked.end());
    for (size_t i = 0; i < 2 * ni + no; ++i) {
      if (i >= ni && i < 2 * ni) continue;  // the change order names the input fields again
      unsigned pos = unsigned(bounds[7 + i]) & 0xFFFF;
      if (std::binary_search(marked.begin(), marked.end(), pos)) continue;
      size_t line = pos >> 8, col = pos & 0xFF;
      int kind = listed_kind(bounds, pos);
      uint16_t want = uint16_t((kind & 2 ? CELL_IN : 0) | (kind & 1 ? CELL_OUT : 0));
      if (line < 1 || line > count || col >= f.lines[line - 1].cells.size() ||
          (f.lines[line - 1].cells[col] & (CELL_IN | CELL_OUT)) != want)
        return NOT_COMPATIBLE;
    }
  }
  for (size_t i = 7; i < bounds.size(); ++i) f.desc[i] = int32_t(int16_t(bounds[i]));
  *out = std::move(f);
  return OK;
}

int check_descriptor(const int32_t *d, int32_t count) {
  if (count < 7) return 861;
  int64_t ni = int64_t(d[4]) - 6, cf = int64_t(d[5]) - d[4], no = int64_t(d[6]) - d[5];
  if (ni < 0 || cf != ni || no < 0) return 863;
  if (ni + cf + no + 7 > count) return 861;
  if (ni + cf + no + 7 > 0xFFFF) return 863;
  return 0;
}

void encode_line(const uint16_t *cells, size_t count, std::vector<uint8_t> *out) {
  out->push_back(0xFC);
  out->push_back(0xFE);
  unsigned cur_field = 0, cur_attr = 0;
  bool text = false;
  for (size_t i = 0; i < count; ++i) {
    uint16_t cell = cells[i];
    unsigned field = (cell & CELL_OUT ? 1u : 0u) | (cell & CELL_IN ? 2u : 0u);
    unsigned ch = cell & 0xFF, set = cell & (CELL_SET1 | CELL_SET2);
    unsigned code, c;
    if (set == CELL_SET1 || set == (CELL_SET1 | CELL_SET2)) {
      code = 1;
      c = ch & 0x1F;
    } else if (set == CELL_SET2) {
      code = 1;
      c = ch & 0x7F;
    } else if (ch >= 0xC0) {
      code = 2;
      c = ch - 0x60;
    } else if (ch >= 0xA0) {
      code = 2;
      c = ch & 0x1F;
    } else {
      code = 0;
      c = ch;
    }
    unsigned attr = ((cell >> 5) & 0x78) | code;
    if (field != cur_field) {
      if (text) out->push_back(0xFC);
      text = false;
      out->push_back(uint8_t(0x84 | field));
      cur_field = field;
    }
    if (attr != cur_attr) {
      if (text) out->push_back(0xFC);
      text = false;
      out->push_back(uint8_t(0x80 | attr));
      cur_attr = attr;
    }
    if (!text) {
      out->push_back(0xFD);
      text = true;
    }
    out->push_back(uint8_t(c));
  }
  if (text) out->push_back(0xFC);
  if (cur_field) out->push_back(0x84);
  if (cur_attr) out->push_back(0x80);
  out->push_back(0xFF);
}

std::vector<uint8_t> encode(const std::vector<Line> &lines, const int32_t *desc) {
  int32_t ni = desc[4] - 6, no = desc[6] - desc[5];
  int32_t words = 7 + 2 * ni + no;
  // The line data first: the directory and the header need its size.
  std::vector<uint8_t> data, directory;
  for (const Line &l : lines) {
    size_t offset = data.size() / 2;
    encode_line(l.cells.data(), l.cells.size(), &data);
    size_t length = data.size() - 2 * offset - 1;  // up to the end byte
    if (data.size() % 2) data.push_back(0);
    size_t rows = (l.cells.size() + 79) / 80;
    if (rows < 1) rows = 1;
    put_word(&directory, unsigned(offset));
    put_word(&directory, unsigned(length));
    put_word(&directory, (l.form ? 0x8000u : 0u) | unsigned(rows & 0x7FFF));
  }
  std::vector<uint8_t> out;
  put_word(&out, unsigned(3 * lines.size()));
  put_word(&out, unsigned(data.size() / 2));
  put_word(&out, unsigned(words));
  put_word(&out, 0);
  for (int i = 4; i < words; ++i) put_word(&out, unsigned(desc[i]) & 0xFFFF);
  pad_block(&out, 0);
  size_t at = out.size();
  out.insert(out.end(), directory.begin(), directory.end());
  pad_block(&out, at);
  at = out.size();
  out.insert(out.end(), data.begin(), data.end());
  pad_block(&out, at);
  return out;
}

}  // namespace formfile
