// The fixture of the end-to-end server tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/zanddbd/peer.h"

// A fresh data folder with SHOP and the test key, and a server on it.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override { shop_folder(dir_); }
  // A server still running ends cleanly on SIGTERM, and no server of the
  // test reported a sanitizer finding.
  void TearDown() override {
    if (server_ && server_->pid() > 0) {
      EXPECT_EQ(server_->stop(), 0);
    }
    std::string errors = TempDir::read(dir_.file("stderr.log"));
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  }
  bool start(std::vector<std::string> extra = {}) {
    extra.push_back("--key-file");
    extra.push_back(dir_.file("key"));
    server_ = std::make_unique<DbServerProcess>(dir_.path());
    return server_->start(extra);
  }
  // A started client with SHOP created and open in mode 1 as class 1.
  int shop(WireClient &c) {
    if (!c.connect_and_start(server_->port())) return -1;
    if (!created_) {
      if (!c.create_shop()) return -1;
      created_ = true;
    }
    Words w = c.open("SHOP", "secret", 1);
    return w.w[0] == 0 ? w.w[9] : -1;
  }
  // Puts customers from number 1000 on under a file-size limit a little
  // above the server's files until a put fails (or 400000 were made): the
  // failing put's answer; *count is the number of puts that succeeded.
  Words put_until_file_limit(WireClient &c, int db, int32_t *count = nullptr) {
    struct stat st {};
    off_t largest = 0;
    for (const char *f : {"zanddbd.sqlite", "zanddbd.sqlite-wal", "stderr.log"})
      if (stat(dir_.file(f).c_str(), &st) == 0) largest = std::max(largest, st.st_size);
    rlimit small{rlim_t(largest + 65536), RLIM_INFINITY};  // the soft limit only
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    Words failed{};
    if (prlimit(server_->pid(), RLIMIT_FSIZE, &small, nullptr) != 0) return failed;
    int32_t no = 1000;
    for (; no < 400000 && failed.w[0] == 0; ++no) failed = c.put(db, kCustomers, customer(no, "BULK", "X"));
    prlimit(server_->pid(), RLIMIT_FSIZE, &none, nullptr);
    if (count) *count = no - 1001;
    return failed;
  }
  TempDir dir_;
  std::unique_ptr<DbServerProcess> server_;
  bool created_ = false;
};
