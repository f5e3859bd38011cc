// Fuzz target: the image scanner and the PRINT USING driver over arbitrary
// image text.  The first byte picks the list (how many values, numbers or
// strings); the rest is the image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/src/image.h"
#include "math/src/mathlayer.h"

namespace {

class List final : public UsingValues {
 public:
  // The low four bits give 0 to 15 values; the high four are a mask, repeated every four values,
  // of which are strings. 0x53 gives three values: string, number, string.
  explicit List(unsigned char pick) : count_(pick & 15), strings_(pick >> 4) {}
  bool next(UsingValue *v) override {
    if (at_ >= count_) return false;
    int k = at_++;
    if ((strings_ >> (k & 3)) & 1) {
      static const char text[] = "AB\x81 C\x80" "DEFGHIJKLMNOPQRSTUVWXYZ";
      v->type = UsingValue::STRING;
      v->text = text;
      // The modulus counts the terminating NUL, so a length stays within the text; values 0 and 10
      // are empty strings.
      v->len = int32_t(k * 3 % int(sizeof text));
    } else {
      static const char *const numbers[] = {"0", "-0.5", "3.14159", "-1234", "999.5", "1E100", "-1E-100", "12345678901234"};
      const char *t = numbers[k % 8];
      v->type = UsingValue::NUMBER;
      math_from_str(t, int(std::strlen(t)), &v->number);
    }
    return true;
  }
  bool at_end() override { return at_ >= count_; }

 private:
  int count_, strings_, at_ = 0;
};

class Sink final : public UsingSink {
 public:
  int text(const char *, int32_t n) override {
    total += n;
    // A nonzero result ends the formatting, so large nested repeat counts cannot keep one input
    // running past about 4 MiB of text.
    return total > (1 << 22) ? 120 : 0;
  }
  int control(int32_t) override { return 0; }
  long total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // Reused for every input, so each compile starts from what the last one left.
  static ImageProgram program;
  const char *image = reinterpret_cast<const char *>(data + 1);
  if (program.compile(image, int32_t(size - 1)) != 0) return 0;
  List list(data[0]);
  Sink sink;
  program.format(list, sink);
  char out[IMAGE_MAX_FIELD + 1];
  DECNUM d;
  math_from_str("-98765.4321", 11, &d);
  // Runs whatever the list held; an image without a numeric field gives a negative width, ignored
  // here.
  program.format_number(d, out);
  return 0;
}
