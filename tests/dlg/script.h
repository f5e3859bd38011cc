// A small script language for the toolkit tests: one operation per line
// and what it must give, so that a table of cases reads like a session.
//
//   N path class -> status        dm_new
//   D path -> status              dm_delete
//   S spec 12 -> status           dm_set of an integer
//   S spec "text" -> status       dm_set of a string (no escapes; \n is a line feed)
//   S spec none -> status         dm_set of no value
//   G spec -> i:12 | s:text | null | none | status n
//
// Every line is run; a mismatch is reported with the line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt/tables.h"
#include "dlg/dialog.h"
#include "dlg/dlgenv.h"
#include "dlg/dlgscreen.h"

namespace dlgtest {

inline std::string value_text(const DialogValue &v) {
  switch (v.type) {
    case DV_INT: return std::string("i:").append(std::to_string(v.i));
    case DV_STRING: return v.null ? std::string("null") : std::string("s:").append(v.s);
    default: return "none";
  }
}

inline std::string unescape(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Runs one line; returns what it gave in the notation of the script.
inline std::string run_line(const std::string &line) {
  char op = line[0];
  std::string rest = line.substr(2);
  size_t sp = rest.find(' ');
  std::string a = rest.substr(0, sp);
  std::string b = sp == std::string::npos ? "" : rest.substr(sp + 1);
  switch (op) {
    case 'N': return std::to_string(dm_new(a.c_str(), b.c_str()));
    case 'D': return std::to_string(dm_delete(a.c_str()));
    case 'S': {
      DialogValue v;
      if (b == "none") v = DialogValue::none();
      else if (!b.empty() && b[0] == '"') v = DialogValue::string(unescape(b.substr(1, b.size() - 2)));
      else v = DialogValue::integer(int32_t(std::stol(b, nullptr, 0)));
      return std::to_string(dm_set(a.c_str(), v));
    }
    case 'G': {
      DialogValue v;
      int rc = dm_get(a.c_str(), &v);
      if (rc != DS_OK) return std::string("status ").append(std::to_string(rc));
      return value_text(v);
    }
    default: return "bad script line";
  }
}

inline void run_script(const std::vector<std::string> &lines) {
  for (const std::string &l : lines) {
    size_t arrow = l.rfind(" -> ");
    ASSERT_NE(arrow, std::string::npos) << l;
    std::string want = l.substr(arrow + 4);
    EXPECT_EQ(run_line(l.substr(0, arrow)), want) << l;
  }
}

// The toolkit emptied, with the built-in character tables and no screen,
// keys or call-backs.
class Fresh : public testing::Test {
 protected:
  void SetUp() override {
    tables_init(0);
    tables_init(1);
    dlg_env = DlgEnv{};
    dlg_screen = nullptr;
    dm_delete_all();
  }
  void TearDown() override {
    dm_delete_all();
    dlg_screen = nullptr;
    dlg_env = DlgEnv{};
  }
};

}  // namespace dlgtest
