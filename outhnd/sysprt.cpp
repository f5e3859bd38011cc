// Print-queue device: a raw job to a named CUPS queue.  Opening the printer
// looks the queue up and starts one job with one document of the raw type;
// the bytes the printer handler writes go into that document; closing ends
// the document, which lets the scheduler print the job.
//
// The CUPS library (and the two dozen libraries it pulls in) is loaded on the
// first open of a print queue, not at start-up, so that a program that never
// prints does not pay for mapping it.  Only its types and constants come from
// the header; the functions are looked up in the loaded library.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <cups/cups.h>

#include "base/errnum.h"
#include "outhnd/prthnd.h"
#include "platform/msgbox.h"

namespace {

// The library's functions, looked up once.
struct CupsApi {
  decltype(&::cupsLastErrorString) last_error_string;
  decltype(&::httpConnect2) http_connect2;
  decltype(&::cupsServer) server;
  decltype(&::ippPort) ipp_port;
  decltype(&::cupsEncryption) encryption;
  decltype(&::cupsGetNamedDest) get_named_dest;
  decltype(&::httpClose) http_close;
  decltype(&::cupsFreeDests) free_dests;
  decltype(&::cupsCreateJob) create_job;
  decltype(&::cupsStartDocument) start_document;
  decltype(&::cupsCancelJob2) cancel_job2;
  decltype(&::cupsWriteRequestData) write_request_data;
  decltype(&::cupsFinishDocument) finish_document;
};

// The soname of CUPS 2's library.
constexpr const char *kCupsLibrary = "libcups.so.2";

template <typename F>
bool lookup(void *lib, const char *name, F *out) {
  *out = reinterpret_cast<F>(dlsym(lib, name));
  return *out != nullptr;
}

// The loaded library, or nullptr when it is missing or lacks a function
// (each open then reports it).  The print statements run on the
// interpreter thread only, so a plain first-use check suffices.
const CupsApi *cups() {
  static CupsApi api;
  static int state = 0;  // 0 not tried, 1 loaded, -1 failed
  if (state == 0) {
    state = -1;
    void *lib = dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib && lookup(lib, "cupsLastErrorString", &api.last_error_string) &&
        lookup(lib, "httpConnect2", &api.http_connect2) && lookup(lib, "cupsServer", &api.server) &&
        lookup(lib, "ippPort", &api.ipp_port) && lookup(lib, "cupsEncryption", &api.encryption) &&
        lookup(lib, "cupsGetNamedDest", &api.get_named_dest) && lookup(lib, "httpClose", &api.http_close) &&
        lookup(lib, "cupsFreeDests", &api.free_dests) && lookup(lib, "cupsCreateJob", &api.create_job) &&
        lookup(lib, "cupsStartDocument", &api.start_document) &&
        lookup(lib, "cupsCancelJob2", &api.cancel_job2) &&
        lookup(lib, "cupsWriteRequestData", &api.write_request_data) &&
        lookup(lib, "cupsFinishDocument", &api.finish_document)) {
      state = 1;
    }
  }
  return state == 1 ? &api : nullptr;
}

struct SysPrinter {
  const CupsApi *api;
  http_t *http;
  std::string queue;
  int job_id;
};

constexpr const char *kDocumentName = "QV Zandrel";

void report(const CupsApi *api, const char *title) {
  const char *text = api->last_error_string();
  message_box(title, text && *text ? text : "unknown error");
}

}  // namespace

int sysprt_open(const char *printer_name, void **out_handle) {
  *out_handle = nullptr;
  const CupsApi *api = cups();
  if (!api) {
    message_box("Unable to open printer", "the print library libcups.so.2 cannot be loaded");
    return E_BAD_DEVICE;
  }
  http_t *http = api->http_connect2(api->server(), api->ipp_port(), nullptr, AF_UNSPEC, api->encryption(), 1,
                                    30000, nullptr);
  if (!http) {
    message_box("Unable to open printer", "cannot connect to the print scheduler");
    return E_BAD_DEVICE;
  }
  cups_dest_t *dest = printer_name && *printer_name
                          ? api->get_named_dest(http, printer_name, nullptr)
                          : nullptr;
  if (!dest) {
    report(api, "Unable to open printer");
    api->http_close(http);
    return E_BAD_DEVICE;
  }
  auto *p = new SysPrinter{api, http, dest->name, 0};
  api->free_dests(1, dest);

  p->job_id = api->create_job(http, p->queue.c_str(), kDocumentName, 0, nullptr);
  if (p->job_id <= 0 ||
      api->start_document(http, p->queue.c_str(), p->job_id, kDocumentName, CUPS_FORMAT_RAW, 1) !=
          HTTP_STATUS_CONTINUE) {
    report(api, "Unable to start job");
    if (p->job_id > 0) api->cancel_job2(http, p->queue.c_str(), p->job_id, 0);
    api->http_close(http);
    delete p;
    return E_PRINTER_BROKEN;
  }
  *out_handle = p;
  return 0;
}

int sysprt_write(const void *bytes, int32_t count, void *handle) {
  if (!handle || count <= 0) return 0;
  auto *p = static_cast<SysPrinter *>(handle);
  if (p->api->write_request_data(p->http, static_cast<const char *>(bytes), static_cast<size_t>(count)) !=
      HTTP_STATUS_CONTINUE) {
    report(p->api, "Unable to write to printer");
    return E_PRINTER_BROKEN;
  }
  return 0;
}

int sysprt_close(void *handle) {
  if (!handle) return 0;
  auto *p = static_cast<SysPrinter *>(handle);
  int rc = 0;
  if (p->api->finish_document(p->http, p->queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
    report(p->api, "Unable to end job");
    rc = E_PRINTER_BROKEN;
  }
  p->api->http_close(p->http);
  delete p;
  return rc;
}
