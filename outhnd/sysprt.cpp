// Print-queue device: a raw job to a named CUPS queue.  Opening the printer
// looks the queue up and starts one job with one document of the raw type;
// the bytes the printer handler writes go into that document; closing ends
// the document, which lets the scheduler print the job.
#include <cstdlib>
#include <cstring>
#include <string>

#include <cups/cups.h>

#include "kernel/src/errnum.h"
#include "outhnd/prthnd.h"
#include "platform/msgbox.h"

namespace {

struct SysPrinter {
  http_t *http;
  std::string queue;
  int job_id;
};

constexpr const char *kDocumentName = "QV Zandrel";

void report(const char *title) {
  const char *text = cupsLastErrorString();
  message_box(title, text && *text ? text : "unknown error");
}

}  // namespace

int sysprt_open(const char *printer_name, void **out_handle) {
  *out_handle = nullptr;
  http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              30000, nullptr);
  if (!http) {
    message_box("Unable to open printer", "cannot connect to the print scheduler");
    return E_BAD_DEVICE;
  }
  cups_dest_t *dest = printer_name && *printer_name
                          ? cupsGetNamedDest(http, printer_name, nullptr)
                          : nullptr;
  if (!dest) {
    report("Unable to open printer");
    httpClose(http);
    return E_BAD_DEVICE;
  }
  auto *p = new SysPrinter{http, dest->name, 0};
  cupsFreeDests(1, dest);

  p->job_id = cupsCreateJob(http, p->queue.c_str(), kDocumentName, 0, nullptr);
  if (p->job_id <= 0 ||
      cupsStartDocument(http, p->queue.c_str(), p->job_id, kDocumentName, CUPS_FORMAT_RAW, 1) !=
          HTTP_STATUS_CONTINUE) {
    report("Unable to start job");
    if (p->job_id > 0) cupsCancelJob2(http, p->queue.c_str(), p->job_id, 0);
    httpClose(http);
    delete p;
    return E_PRINTER_BROKEN;
  }
  *out_handle = p;
  return 0;
}

int sysprt_write(const void *bytes, int32_t count, void *handle) {
  if (!handle || count <= 0) return 0;
  auto *p = static_cast<SysPrinter *>(handle);
  if (cupsWriteRequestData(p->http, static_cast<const char *>(bytes),
                           static_cast<size_t>(count)) != HTTP_STATUS_CONTINUE) {
    report("Unable to write to printer");
    return E_PRINTER_BROKEN;
  }
  return 0;
}

int sysprt_close(void *handle) {
  if (!handle) return 0;
  auto *p = static_cast<SysPrinter *>(handle);
  int rc = 0;
  if (cupsFinishDocument(p->http, p->queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
    report("Unable to end job");
    rc = E_PRINTER_BROKEN;
  }
  httpClose(p->http);
  delete p;
  return rc;
}
