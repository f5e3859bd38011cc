// Load and unload of libzanddb32.so: the socket error texts of the
// library's own message table, and at unload the sockets closed without a
// request (a server that no longer answers cannot hold the process up).
#include "client/api/tdbint.h"
#include "util/tcputil.h"

namespace {

__attribute__((constructor)) void library_load() { tcp_set_msgtable(MsgTable::Db); }

__attribute__((destructor)) void library_unload() { tdb__unload(); }

}  // namespace
