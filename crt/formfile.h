// Form files: a screen of protected lines with input and output fields and
// the form descriptor that goes with it, written by STORE FORM and read by
// LOAD FORM and GET FORM.  This is the file format alone, free of the
// screen and the interpreter (the statements, tests and the fuzz target).
//
// Every word is a 16-bit big-endian integer.  Three blocks follow one
// another, each padded with zeros to a whole multiple of 256 bytes:
//   header     the descriptor's words: w0 = 3 x lines (the directory's
//              words), w1 = the line data's words, w2 = the header's words
//              (the descriptor's element count), w3 = 0, w4 = input fields
//              + 6, w5 and w6 with w6 - w5 output fields; from word 7 the
//              field positions (line byte, column byte): the input fields
//              in input order, the same fields in change order, the output
//              fields.
//   directory  3 words per line: the word offset of its record in the line
//              data, the record's length in bytes up to its end byte, and
//              0x8000 for a protected line ORed with the 80-column rows
//              that its cells take (at least 1).
//   line data  the records: FC FE, runs of field bytes (0x84 none, 0x85
//              output, 0x86 input, 0x87 both), attribute bytes (0x80 | a:
//              0x08 inverse, 0x10 blink, 0x20 underline, 0x40 half bright,
//              low two bits the character code set) and text runs (FD ...
//              FC), then FF, padded to an even length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formfile {

constexpr int BLOCK = 256;
constexpr int OK = 0;
constexpr int NOT_COMPATIBLE = 999;  // "Program or forms file not compatible"

struct Line {
  bool form = false;             // a protected form line
  std::vector<uint16_t> cells;   // screen cells (character, attribute, set and field bits)
};

struct Form {
  std::vector<int32_t> desc;  // the header words (w2 of them)
  std::vector<Line> lines;
  int input_fields() const { return desc.size() > 4 ? desc[4] - 6 : 0; }
  int output_fields() const { return desc.size() > 6 ? desc[6] - desc[5] : 0; }
  // Field position words of the three lists (line << 8 | column).
  uint16_t if_pos(int i) const { return uint16_t(desc[7 + i]); }
  uint16_t cf_pos(int i) const { return uint16_t(desc[7 + input_fields() + i]); }
  uint16_t of_pos(int i) const { return uint16_t(desc[7 + 2 * input_fields() + i]); }
};

// Decodes a whole file.  Every size, list and record is checked before
// anything is returned: a short or inconsistent file is NOT_COMPATIBLE and
// leaves *out untouched.  With `header_fields` the field marks of the
// records are taken as GET FORM takes them: a mark must agree with the kind
// that the header's lists give its position (else NOT_COMPATIBLE), and a
// mark at a position no list names makes no field, and every listed field
// must be found in the records (its mark, or a cell of its kind there).
int decode(const uint8_t *data, size_t size, bool header_fields, Form *out);

// The descriptor bounds: 0, or 861 (too few elements) or 863 (bounds that
// do not fit together).  `count` is the array's element count.
int check_descriptor(const int32_t *desc, int32_t count);

// Encodes the lines with the descriptor's field words (elements 7 on, the
// count that its bounds need).  Words 0-2 of the header are set from what
// is written.  The descriptor must pass check_descriptor.
std::vector<uint8_t> encode(const std::vector<Line> &lines, const int32_t *desc);

// One line's record (without the padding byte) into `out` (appended).
void encode_line(const uint16_t *cells, size_t count, std::vector<uint8_t> *out);

}  // namespace formfile
