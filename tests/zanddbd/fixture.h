// The fixture of the end-to-end server tests.
#pragma once

#include <gtest/gtest.h>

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
  TempDir dir_;
  std::unique_ptr<DbServerProcess> server_;
  bool created_ = false;
};
