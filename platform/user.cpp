/*
 * Looks for the login name in the password database and then in the environment, skipping names
 * that are empty.
 */
#include "platform/user.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string user_name() {
  struct passwd pw, *res = nullptr;
  long sz = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit.
  std::vector<char> buf(sz > 0 ? static_cast<size_t>(sz) : 16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_name &&
      *res->pw_name)
    return res->pw_name;
  for (const char *var : {"LOGNAME", "USER"}) {
    const char *v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}
