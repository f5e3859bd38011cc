// The key map: turns one key event (a virtual key with its Shift, Ctrl and
// Alt state, and the character it produced) into a key code, and the key
// name table of redirected input.
#pragma once

#include <cstdint>

// Virtual key numbers used by the key map (the rows of the table).
namespace vk {
constexpr int BACK = 0x08, TAB = 0x09, CLEAR = 0x0C, RETURN = 0x0D, PAUSE = 0x13, ESCAPE = 0x1B,
              SPACE = 0x20, PRIOR = 0x21, NEXT = 0x22, END = 0x23, HOME = 0x24, LEFT = 0x25, UP = 0x26,
              RIGHT = 0x27, DOWN = 0x28, INSERT = 0x2D, DELETE = 0x2E, NUMPAD0 = 0x60, MULTIPLY = 0x6A,
              ADD = 0x6B, SUBTRACT = 0x6D, DECIMAL = 0x6E, DIVIDE = 0x6F, F1 = 0x70, OEM_1 = 0xBA,
              OEM_PLUS = 0xBB, OEM_COMMA = 0xBC, OEM_MINUS = 0xBD, OEM_PERIOD = 0xBE, OEM_2 = 0xBF,
              OEM_3 = 0xC0, OEM_4 = 0xDB, OEM_5 = 0xDC, OEM_6 = 0xDD, OEM_7 = 0xDE;
}

enum KeyMod : uint8_t { MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4, MOD_ALTGR = 8 };

// What the terminal decoder delivers.  `kind` says whether it is an ordinary
// key or one of the two events that the console control handler receives.
struct KeyEvent {
  enum Kind : uint8_t { KEY, CTRL_C, CTRL_BREAK };
  Kind kind = KEY;
  uint8_t vk = 0;        // virtual key (row of the key map), 0 for none
  uint8_t mods = 0;      // KeyMod bits
  bool enhanced = false; // key of the separate cursor block or keypad Enter and /
  uint16_t ch = 0;       // character produced (code page), 0 for none
};

// The key code of an event, or 0 when the event produces none.
int key_translate(const KeyEvent &e);

// The virtual key and Shift state of a US-layout ASCII character, for keys
// that arrive only as characters.  Returns false for characters that have no
// key of their own (non-ASCII).
bool key_of_char(int c, uint8_t *vk, bool *shift);

// Key name table of redirected input ("KEY_UP" ...).  Returns the code of the
// longest name that `text` begins with and stores its length, or -1.
int key_name_lookup(const char *text, int *name_length);

// The name of a code in the table, or nullptr.
const char *key_name_of(int code);
