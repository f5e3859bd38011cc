// PRINT USING images: the run-time scanner of image texts and the driver
// that formats a list of values by an image.
//
// The code here is free of the interpreter state: the USING statements
// (using.cpp), the report writer and the tests hand it their values and
// their output through the two small interfaces below, and it reports every
// failure as an error number (it never raises).
//
// An image is compiled once into a list of nodes (items, separators and
// repeated groups) before anything is written, so that a malformed image is
// refused whole (error 35, or 102 for a numeric field wider than 399)
// instead of half-way through its output.  Image texts are outside input:
// repeat counts above 32767 and groups nested deeper than 16 are refused.
//
// The compiled form and the output buffer live in an `ImageProgram` that a
// caller keeps and reuses, so formatting allocates nothing once its vectors
// have grown to the size of the images in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/src/decnum.h"

// Item kinds of the scanner.
enum ImageKind : uint8_t {
  IMG_EMPTY = 0,    // nothing between two separators
  IMG_LITERAL = 2,  // literals, blanks and end flags only
  IMG_COMPACT = 3,  // K
  IMG_STRING = 4,   // A
  IMG_NUMERIC = 5,  // D, Z, *, S, M, ., R, C, P
};

constexpr int32_t IMAGE_MAX_COUNT = 32767;   // largest repeat count
constexpr int IMAGE_MAX_DEPTH = 16;          // deepest group nesting
constexpr int IMAGE_MAX_FIELD = 399;         // widest numeric field
constexpr int IMAGE_BUFFER = 1024;           // output buffer of the driver

// One value of the list.  A string points into its owner's storage, which
// must stay put while the item that took it is formatted.
struct UsingValue {
  enum Type : uint8_t { NUMBER, STRING, OTHER };
  Type type = OTHER;
  DECNUM number{};
  const char *text = nullptr;
  int32_t len = 0;
};

// The list a statement formats.
class UsingValues {
 public:
  // The next value; false when the list is used up.  May raise the
  // evaluator's errors (the caller's own business).
  virtual bool next(UsingValue *value) = 0;
  // True when no value is left: no array elements pending and the list at
  // its end.
  virtual bool at_end() = 0;
  // True when taking the next value can neither raise nor write anything
  // (a value read from storage as it is): text before it may then wait.
  virtual bool quiet() { return false; }

 protected:
  ~UsingValues() = default;
};

// Where the formatted text goes: text without a line end, and the output
// control codes (outfe.h: OUT_EOL, OUT_CR, OUT_LF, OUT_PAGE) without text.
// Each returns 0 or an error number, which ends the formatting.
class UsingSink {
 public:
  virtual int text(const char *bytes, int32_t length) = 0;
  virtual int control(int32_t code) = 0;
  // Text and then a line end: as text() followed by control(OUT_EOL).
  virtual int line(const char *bytes, int32_t length);

 protected:
  ~UsingSink() = default;
};

class ImageProgram {
 public:
  // Compiles `length` bytes of image text (kept by reference until the
  // formatting ends).  Returns 0, 35 (improper image) or 102 (a numeric
  // field wider than 399).
  int compile(const char *text, int32_t length);

  // Formats `values` into `sink` by the compiled image: the items in turn,
  // the image started again while values are left, then the statement end
  // that the end flags ask for (a line end, a carriage return or a line feed
  // only, or nothing).  Returns 0 or the first error: 100 a numeric field
  // met a string, 101 a string field met a number, 103 a list value that no
  // field takes, or the sink's error.  Output written before an error stays
  // written.  With `trace` >= 4 the numeric fields are traced on standard
  // error.
  int format(UsingValues &values, UsingSink &sink, int trace = 0);

  // One numeric field alone (tests, benchmarks): `out` receives exactly the
  // field's width in characters; returns that width, or -1 when the image
  // is not a single numeric item.
  int format_number(const DECNUM &value, char *out);

  // Symbols of an item.
  enum Op : uint8_t {
    OP_LIT, OP_X, OP_A, OP_D, OP_Z, OP_STAR, OP_K, OP_S, OP_M, OP_POINT, OP_R, OP_C, OP_P,
    OP_HASH, OP_PLUS, OP_MINUS,
  };
  struct Sym {
    Op op;
    uint16_t count;  // repeat count (X, A, D, Z, *)
    uint32_t off;    // literal text: offset and length in the image
    uint32_t len;
  };
  enum NodeType : uint8_t { N_ITEM, N_COMMA, N_SLASH, N_PAGE, N_GROUP, N_END };
  struct Node {
    NodeType type;
    ImageKind kind;
    uint16_t count;      // "/": line ends; group: repeats
    uint32_t first;      // item: first symbol; group: index of its N_END node
    uint32_t last;       // item: one past its last symbol
    uint32_t src, srclen;  // item: its text in the image (traces)
    // Numeric items: digit positions before and after the point, the
    // whole width, the fill of the leading positions, whether the item has
    // a sign symbol.
    int16_t ipos, fpos, width;
    char fill;
    bool has_sign;
    // Numeric items of D positions and at most a point alone (end flags
    // aside): laid out as ipos positions, the point, fpos positions.
    bool plain;
    // Its end flags: 1 no line feed (# and +), 2 no carriage return (# and -).
    uint8_t ends;
  };

 private:
  int end_item(uint32_t first, uint32_t src);
  int run(size_t begin, size_t end);
  int item(const Node &n);
  int literal_sym(const Sym &s);
  int numeric(const Node &n, const DECNUM &value, char *out);
  static int plain_numeric(const Node &n, bool zero, bool neg, int nint, int decpt, const char *digits,
                           int digit_count, char *out);
  int put(const char *bytes, int32_t length);
  int put_char(char c) { return put(&c, 1); }
  int flush();

  const char *text_ = nullptr;
  int32_t length_ = 0;
  std::vector<Sym> syms_;
  std::vector<Node> nodes_;

  // Formatting state.
  UsingValues *values_ = nullptr;
  UsingSink *sink_ = nullptr;
  int trace_ = 0;
  bool no_lf_ = false, no_cr_ = false;
  int32_t taken_ = 0;   // values taken in this pass over the image
  int64_t work_ = 0;    // nodes and characters since the last value taken
  int32_t fill_ = 0;
  char buf_[IMAGE_BUFFER];
};
