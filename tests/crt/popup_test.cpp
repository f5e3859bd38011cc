// The popup box: text format and layout, hotkeys, drawing and the key loop
// against the recording port.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crt/keys.h"
#include "crt/popup.h"
#include "crt/screen.h"
#include "crt/tables.h"
#include "crt/tt.h"
#include "crt/update.h"
#include "recport.h"

namespace {

TEST(PopupFormat, ResultsAndSizes) {
  struct Case {
    const char *text;
    int result, width, height;
  } cases[] = {
      {"[Save][Changes were made|Save them?][Yes|No]", POPUP_OK, 21, 8},
      {"[][][OK]", POPUP_OK, 8, 3},
      {"[T][][OK]", POPUP_OK, 8, 5},
      {"[][a|b|c][OK]", POPUP_OK, 8, 7},
      {"[T][a|b][OK]x", POPUP_FORMAT, 0, 0},
      {"[T][a][OK|]", POPUP_FORMAT, 0, 0},
      {"[T][a][]", POPUP_FORMAT, 0, 0},
      {"[T][a]", POPUP_FORMAT, 0, 0},
      {"T][a][OK]", POPUP_FORMAT, 0, 0},
      {"[T][a[b][OK]", POPUP_FORMAT, 0, 0},
      {"[T][a][OK", POPUP_FORMAT, 0, 0},
      {"[T][a][1|2|3|4|5|6]", POPUP_BUTTONS, 0, 0},
      {"[T][1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21][OK]", POPUP_LINES, 0, 0},
      {"[T][1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20][1|2|3|4|5]", POPUP_OK, 23, 26},
      // Enhancement and set codes take no room.
      {"[\x81T\x80][][OK]", POPUP_OK, 8, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    PopupLayout p;
    EXPECT_EQ(popup_parse(c.text, 0, &p), c.result);
    if (c.result == POPUP_OK) {
      EXPECT_EQ(p.width, c.width);
      EXPECT_EQ(p.height, c.height);
    }
  }
}

TEST(PopupFormat, Hotkeys) {
  PopupLayout p;
  ASSERT_EQ(popup_parse("[Save][Changes were made|Save them?][Yes|No]", 0, &p), 0);
  EXPECT_EQ(p.hotkey[0], 'Y');
  EXPECT_EQ(p.hotkey[1], 'N');
  ASSERT_EQ(popup_parse("[][][Open|Other]", 0, &p), 0);
  EXPECT_EQ(p.hotkey[0], 0);
  EXPECT_EQ(p.hotkey[1], 0);
  ASSERT_EQ(popup_parse("[][][ yes|\x84no|\x93x|quit]", 0, &p), 0);
  EXPECT_EQ(p.hotkey[0], 'Y');  // blanks are passed over
  EXPECT_EQ(p.hotkey[1], 'N');  // so are enhancement codes
  EXPECT_EQ(p.hotkey[2], 0);    // a line-drawing character is no hotkey
  EXPECT_EQ(p.hotkey[3], 'Q');
}

class Popup : public testing::Test {
 protected:
  void SetUp() override {
    tables_init(0);
    tables_init(1);
    port = std::make_unique<RecordingPort>(24, 80);
    crt_port = port.get();
    crt_lines = 24;
    crt_cols = 80;
    ASSERT_TRUE(screen_buffer_init());
    update_forget();
    screen_update();
    typeahead_clear();
    port->reset_counts();
  }
  void TearDown() override {
    screen_buffer_free();
    crt_port = nullptr;
    typeahead_clear();
  }
  void keys(std::initializer_list<int> k) {
    for (int c : k) typeahead_put(c);
  }
  std::unique_ptr<RecordingPort> port;
};

TEST_F(Popup, WithoutScreenReturnsThePreset) {
  crt_port = nullptr;
  int button = 0;
  EXPECT_EQ(popup_box(0, 0, "[T][a][OK|Cancel]", 0, &button), 0);
  EXPECT_EQ(button, 1);
  button = 2;
  EXPECT_EQ(popup_box(0, 0, "[T][a][OK|Cancel]", 0, &button), 0);
  EXPECT_EQ(button, 2);
  button = 3;
  EXPECT_EQ(popup_box(0, 0, "[T][a][OK|Cancel]", 0, &button), POPUP_PRESET);
}

TEST_F(Popup, PositionChecks) {
  int button = 0;
  // Five rows from row 23 of 24 pass the bottom.
  EXPECT_EQ(popup_box(1, 23, "[T][a][OK]", 0, &button), POPUP_OFF_SCREEN);
  EXPECT_EQ(popup_box(79, 1, "[T][a][OK]", 0, &button), POPUP_OFF_SCREEN);
  std::string wide = "[T][" + std::string(77, 'x') + "][OK]";
  EXPECT_EQ(popup_box(0, 0, wide.c_str(), 0, &button), POPUP_TOO_BIG);
  button = -1;
  EXPECT_EQ(popup_box(0, 0, "[T][a][OK]", 0, &button), POPUP_PRESET);
  EXPECT_EQ(port->draws, 0);  // nothing drawn for a refused box
}

TEST_F(Popup, DrawsCentredBoxAndChoosesWithReturn) {
  keys({13});
  int button = 0;
  ASSERT_EQ(popup_box(0, 0, "[Save][Changes were made|Save them?][Yes|No]", 0, &button), 0);
  EXPECT_EQ(button, 1);
  // The box is gone again: the screen was redrawn from the buffer.
  for (int r = 0; r < 24; ++r) EXPECT_EQ(port->text(r), "") << r;
}

TEST_F(Popup, Picture) {
  // Capture the drawing before the box is taken away: a key that is no
  // hotkey, then Return.  The drawn rows are checked through the port's records.
  struct Grab : RecordingPort {
    using RecordingPort::RecordingPort;
    std::vector<std::string> seen;
    void refresh() override {
      RecordingPort::refresh();
      if (seen.empty() && text(8).size() > 0) {
        for (int r = 0; r < 24; ++r) seen.push_back(text(r));
        selected_attr = at(14, 34).attr;
        hot_attr = at(14, 35).attr;
        frame = at(8, 29).ch;
      }
    }
    uint16_t selected_attr = 0, hot_attr = 0;
    uint32_t frame = 0;
  };
  Grab grab(24, 80);
  crt_port = &grab;
  keys({'x', 13});
  int button = 0;
  ASSERT_EQ(popup_box(0, 0, "[Save][Changes were made|Save them?][Yes|No]", 0, &button), 0);
  ASSERT_EQ(grab.seen.size(), 24u);
  // 21 by 8, centred: rows 8..15, columns 29..49.
  EXPECT_EQ(grab.seen[9].substr(29), std::string(1, char(grab.seen[9][29])) + "       Save        " +
                                         std::string(1, char(grab.seen[9][49])));
  EXPECT_EQ(grab.seen[11].substr(30, 19), " Changes were made ");
  EXPECT_EQ(grab.seen[12].substr(30, 19), " Save them?        ");
  EXPECT_EQ(grab.seen[14].substr(30, 19), "    [Yes] [No]     ");
  EXPECT_TRUE(grab.selected_attr & PA_REVERSE);
  EXPECT_TRUE(grab.hot_attr & PA_UNDERLINE);
  EXPECT_EQ(grab.frame, crt_out_char(2, 82));
  EXPECT_EQ(button, 1);
}

TEST_F(Popup, KeysMoveAndHotkeysChoose) {
  struct Case {
    std::initializer_list<int> k;
    int preset, button;
  } cases[] = {
      {{13}, 0, 1},
      {{32}, 2, 2},
      {{9, 13}, 0, 2},
      {{9, 9, 9, 13}, 0, 1},           // from the last to the first
      {{8, 13}, 0, 3},                 // from the first to the last
      {{key::LEFT, key::LEFT, 13}, 0, 2},
      {{key::END, 13}, 1, 3},
      {{key::HOME, 13}, 3, 1},
      {{'c'}, 0, 3},                   // hotkeys ignore case
      {{'N'}, 0, 2},
      {{-5, 'z', 12, 'q'}, 0, 1},
  };
  for (const Case &c : cases) {
    typeahead_clear();
    keys(c.k);
    int button = c.preset;
    ASSERT_EQ(popup_box(0, 0, "[][][Quit|No|Cancel]", 0, &button), 0);
    EXPECT_EQ(button, c.button);
  }
}

}  // namespace
