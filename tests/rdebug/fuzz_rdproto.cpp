// Fuzz target of the remote-debug decoder: any body as a request and as a
// start-up message; what decodes is used as the message loop uses it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "srv/rdebug/rdproto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> body(data, data + size);
  RdRequest q;
  RdReader r(body.data(), body.size());
  if (rd_decode_request(body.data(), body.size(), &q, &r) == 0) {
    size_t n = q.text.size();
    for (const RdBreakpoint &b : q.breakpoints) n += b.file.size() + b.segment + b.line;
    (void)n;
  }
  RdStartup s;
  RdReader r2(body.data(), body.size());
  (void)rd_decode_startup(body.data(), body.size(), &s, &r2);
  RdWriter w;
  w.begin();
  w.u16(0);
  w.str16(s.token.c_str());
  w.str32(q.text.data(), q.text.size());
  (void)w.data();
  return 0;
}
