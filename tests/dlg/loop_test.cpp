// The event loop with scripted keys: focus moves and wrapping, controls'
// keys, rules and bindings, hotkeys, call-backs (also ones that delete what
// the loop works on), and the end of input.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "crt/keys.h"
#include "tests/dlg/recscreen.h"
#include "tests/dlg/script.h"

namespace {

std::deque<int> keys;
int beeps = 0;
std::function<int(const std::string &, const std::string &, int)> on_callback;
std::vector<std::string> calls;

class Loop : public dlgtest::Fresh {
 protected:
  void SetUp() override {
    Fresh::SetUp();
    keys.clear();
    beeps = 0;
    calls.clear();
    on_callback = nullptr;
    dlg_env.get_key = [] {
      if (keys.empty()) return -1;
      int k = keys.front();
      keys.pop_front();
      return k;
    };
    dlg_env.beep = [] { ++beeps; };
    dlg_env.callback = [](const char *f, const char *p, int ev) {
      calls.push_back(std::string(f) + " " + p + " " + std::to_string(ev));
      return on_callback ? on_callback(f, p, ev) : DM_NO_CALLBACK;
    };
    // A dialog with a check box, two buttons and a label between them.
    dlgtest::run_script({"N d dialog -> 0", "S d.w 40 -> 0", "S d.h 8 -> 0", "N d.c checkbox -> 0",
                         "S d.c.text \"&Paid\" -> 0", "N d.l statictext -> 0", "S d.l.text \"&Note\" -> 0",
                         "N d.ok pushbutton -> 0", "S d.ok.text \"&OK\" -> 0", "N d.no pushbutton -> 0",
                         "S d.no.text \"N&o\" -> 0"});
  }
  // Runs DO on path with the keys; returns "status event path".
  std::string run(std::vector<int> k, const char *path = "d") {
    keys.assign(k.begin(), k.end());
    int event = 12345;
    std::string object = "?";
    int rc = dm_do(path, &event, &object);
    return std::to_string(rc) + " " + std::to_string(event) + " " + object;
  }
  std::string focus() {
    DialogValue v;
    dm_get("d.focusobj", &v);
    return v.null ? "null" : v.s;
  }
};

const int TAB = 9, CR = 13, ESC = 27;

TEST_F(Loop, FocusMovesAndWraps) {
  EXPECT_EQ(run({}), "0 -32768 d.c");
  EXPECT_EQ(run({TAB}), "0 -32768 d.ok");
  EXPECT_EQ(run({TAB, TAB}), "0 -32768 d.c");        // wraps past the last
  EXPECT_EQ(run({key::UP}), "0 -32768 d.no");         // and back from the first
  EXPECT_EQ(run({key::DOWN, CR, key::A1}), "0 -32768 d.c");
  EXPECT_EQ(run({ESC, TAB}), "0 -32768 d.no");        // Esc Tab is back-tab
  EXPECT_EQ(run({}, "d.ok"), "0 -32768 d.ok");        // DO on an object starts there
  EXPECT_EQ(run({}, "d.l"), "0 -32768 d.ok");         // or at the next that can take the focus
  EXPECT_EQ(beeps, 0);
}

TEST_F(Loop, ControlsAndRules) {
  // A blank toggles the check box and the loop goes on; blank on a button
  // without rule or call-back ends it with event 0.
  EXPECT_EQ(run({' ', TAB, ' '}), "0 0 d.ok");
  dlgtest::run_script({"G d.c.active -> i:1"});
  dlgtest::run_script({"S d.no.rule 7 -> 0", "S d.c.rule 3 -> 0"});
  EXPECT_EQ(run({TAB, CR}), "0 7 d.no");
  EXPECT_EQ(run({TAB, ' '}), "0 3 d.c");             // a toggle with a rule ends the loop
  dlgtest::run_script({"G d.c.active -> i:0"});
  // Bindings: the object's first, then the dialog's Return and F keys.
  dlgtest::run_script({"S d.kbind[274] 40 -> 0", "S d.cr 9 -> 0", "S d.f5 11 -> 0"});
  EXPECT_EQ(run({key::F(10)}), "0 40 d.c");
  EXPECT_EQ(run({CR}), "0 9 d.c");
  EXPECT_EQ(run({key::F(5)}), "0 11 d.c");
  // Other keys beep without the alt key.
  EXPECT_EQ(run({'x', key::F(13), 0}), "0 -32768 d.c");
  EXPECT_EQ(beeps, 3);
}

TEST_F(Loop, NothingFocusable) {
  dlgtest::run_script({"N e dialog -> 0", "N e.t statictext -> 0", "N e.b pushbutton -> 0", "S e.b.sensitive 0 -> 0"});
  EXPECT_EQ(run({}, "e"), "12 12345 ?");
  EXPECT_EQ(run({}, "nosuch"), "7 12345 ?");
}

TEST_F(Loop, Hotkeys) {
  dlgtest::run_script({"S d.alt 274 -> 0", "S d.ok.rule 5 -> 0"});
  // The prefix key and a letter: a button is pressed, a check box toggled,
  // a label passes on to what follows it.
  EXPECT_EQ(run({key::F(10), 'o'}), "0 5 d.ok");
  EXPECT_EQ(run({key::F(10), 'P'}), "0 -32768 d.c");
  dlgtest::run_script({"G d.c.active -> i:1"});
  // The label's hotkey leads to the next control that can take the focus.
  EXPECT_EQ(run({key::F(10), 'n'}), "0 5 d.ok");
  EXPECT_EQ(run({key::F(10), 'z'}), "0 -32768 d.ok");
  EXPECT_EQ(beeps, 1);
  // Without the prefix, a letter typed on a button is a hotkey of the
  // buttons only.
  EXPECT_EQ(run({TAB, 'o'}), "0 5 d.ok");
  EXPECT_EQ(run({'p'}), "0 -32768 d.ok");
  EXPECT_EQ(beeps, 2);
}

TEST_F(Loop, CallBacks) {
  dlgtest::run_script({"S d.ok.function \"Act\" -> 0", "S d.ok.evmask 7 -> 0", "S d.c.function \"Chk\" -> 0",
                       "S d.c.evmask 2 -> 0"});
  on_callback = [](const std::string &, const std::string &, int ev) { return ev == 4 ? 0 : DM_NO_CALLBACK; };
  // A call-back for event 4 returning 0 keeps the loop running.
  EXPECT_EQ(run({TAB, ' '}), "0 -32768 d.ok");
  EXPECT_EQ(calls, (std::vector<std::string>{"Chk d.c 2", "Act d.ok 1", "Act d.ok 4"}));
  on_callback = [](const std::string &, const std::string &, int ev) { return ev == 4 ? 5 : 0; };
  calls.clear();
  EXPECT_EQ(run({' '}), "0 5 d.ok");
  EXPECT_EQ(calls, (std::vector<std::string>{"Act d.ok 4"}));
}

// A call-back may delete what DO works on: its dialog (DO ends with
// -32768), or the focus (the focus moves on in the dialog).
TEST_F(Loop, CallBackDeletes) {
  dlgtest::run_script({"S d.ok.function \"Act\" -> 0", "S d.ok.evmask 4 -> 0"});
  on_callback = [](const std::string &, const std::string &, int) {
    dm_delete("d");
    return 0;
  };
  EXPECT_EQ(run({TAB, ' '}), "0 -32768 ");
  SetUp();
  dlgtest::run_script({"S d.ok.function \"Act\" -> 0", "S d.ok.evmask 4 -> 0"});
  on_callback = [](const std::string &, const std::string &, int) {
    dm_delete("d.ok");
    return 0;
  };
  EXPECT_EQ(run({TAB, ' '}), "0 -32768 d.c");
  SetUp();
  // Deleting the object that is to take the focus, when it gains it.
  dlgtest::run_script({"S d.ok.function \"Act\" -> 0", "S d.ok.evmask 1 -> 0"});
  on_callback = [](const std::string &, const std::string &, int) {
    dm_delete("d.ok");
    return 0;
  };
  EXPECT_EQ(run({TAB}), "0 -32768 d.c");
  SetUp();
  // Deleting everything that can take the focus: 12.
  dlgtest::run_script({"S d.ok.function \"Act\" -> 0", "S d.ok.evmask 4 -> 0"});
  on_callback = [](const std::string &, const std::string &, int) {
    dm_delete("d.ok");
    dm_delete("d.no");
    dm_delete("d.c");
    return 0;
  };
  EXPECT_EQ(run({TAB, ' '}), "12 12345 ?");
  SetUp();
  // DO inside a call-back is status 1.
  dlgtest::run_script({"S d.ok.function \"Act\" -> 0", "S d.ok.evmask 4 -> 0"});
  static int inner = -1;
  on_callback = [](const std::string &, const std::string &, int) {
    int e;
    std::string o;
    inner = dm_do("d", &e, &o);
    return 0;
  };
  run({TAB, ' '});
  EXPECT_EQ(inner, DS_FAILURE);
}

TEST_F(Loop, EscapeAndRefresh) {
  static int refreshes = 0;
  dlg_env.screen_refresh = [] { ++refreshes; };
  // Esc x beeps; Esc Right is Ctrl-E, which the check box does not take.
  EXPECT_EQ(run({ESC, 'x', 12, 127, key::REFRESH, ESC, key::RIGHT}), "0 -32768 d.c");
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(refreshes, 3);
}

// F1 asks for help: without a Help dialog that fails and beeps; a help
// call-back takes it instead.
TEST_F(Loop, HelpKey) {
  dlgtest::run_script({"S d.help \"intro\" -> 0"});
  EXPECT_EQ(run({key::F(1)}), "0 -32768 d.c");
  EXPECT_EQ(beeps, 1);
  dlgtest::run_script({"S d.c.function \"Hlp\" -> 0", "S d.c.evmask 8 -> 0"});
  on_callback = [](const std::string &, const std::string &, int) { return 21; };
  EXPECT_EQ(run({key::F(1)}), "0 21 d.c");
}

}  // namespace
