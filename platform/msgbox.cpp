/*
 * Prints one flushed line on standard error, with null arguments shown as empty.
 */
#include "platform/msgbox.h"

#include <cstdio>

void message_box(const char *title, const char *text) {
  std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
}
