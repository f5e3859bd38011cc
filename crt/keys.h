// Key codes of the terminal layer.  Characters are 0-255; the codes above
// follow the classic curses numbering up to 383 and continue with this
// system's own Alt, Ctrl and keypad combinations up to 529.  These are the
// values that programs see (KBCODE, ON KBD), that record files store and
// that redirected input names; they are defined here once and never taken
// from <curses.h>.
#pragma once

namespace key {

constexpr int BREAK = 257;      // Pause / Break
constexpr int DOWN = 258;
constexpr int UP = 259;
constexpr int LEFT = 260;
constexpr int RIGHT = 261;
constexpr int HOME = 262;
constexpr int BACKSPACE = 263;
constexpr int F0 = 264;
constexpr int F(int n) { return F0 + n; }
constexpr int DL = 328;         // delete line
constexpr int IL = 329;         // insert line
constexpr int DC = 330;         // delete character
constexpr int IC = 331;         // insert character / insert mode
constexpr int EIC = 332;        // leave insert mode
constexpr int CLEAR = 333;      // clear screen
constexpr int EOS = 334;        // clear to end of screen
constexpr int EOL = 335;        // clear to end of line
constexpr int SF = 336;         // scroll forward
constexpr int SR = 337;         // scroll backward
constexpr int NPAGE = 338;
constexpr int PPAGE = 339;
constexpr int STAB = 340;       // set tab
constexpr int CTAB = 341;       // clear tab
constexpr int CATAB = 342;      // clear all tabs
constexpr int ENTER = 343;
constexpr int SRESET = 344;
constexpr int RESET = 345;
constexpr int PRINT = 346;
constexpr int LL = 347;         // home down
constexpr int BTAB = 351;       // back tab
constexpr int BEG = 352;
constexpr int END = 358;
constexpr int REFRESH = 371;
constexpr int SELECT = 383;
constexpr int SEOL = 385;
constexpr int A1 = 449;         // keypad upper left
constexpr int A3 = 451;         // keypad upper right
constexpr int B2 = 453;         // keypad centre
constexpr int C1 = 455;         // keypad lower left
constexpr int C3 = 457;         // keypad lower right

constexpr int MAX_CODE = 529;   // highest code the key map produces

}  // namespace key
