// The screen layer's view of curses: the few operations that the screen
// update, the softkey area and the popups need.  The terminal layer installs
// the ncurses implementation when the screen is used; tests install a
// recording stand-in.  Only the interpreter thread calls it.
#pragma once

#include <cstdint>

// Attributes of a drawn character.
enum PortAttr : uint16_t { PA_REVERSE = 1, PA_BLINK = 2, PA_UNDERLINE = 4, PA_DIM = 8 };

// One character for the screen: a console character (with CH_ALT for the
// alternate character set) and its attributes.
struct PortCell {
  uint32_t ch;
  uint16_t attr;
};

class CursesPort {
 public:
  virtual ~CursesPort() = default;
  virtual int lines() const = 0;
  virtual int cols() const = 0;
  // Writes n characters at row, col (within the row).
  virtual void draw(int row, int col, const PortCell *cells, int n) = 0;
  // Clears row from col to its end.
  virtual void clear_to_eol(int row, int col) = 0;
  // Inserts n blank rows at row (rows below move down; the last ones are lost).
  virtual void insert_rows(int row, int n) = 0;
  // Deletes n rows at row (rows below move up; blank rows come in at the bottom).
  virtual void delete_rows(int row, int n) = 0;
  virtual void move(int row, int col) = 0;
  virtual void refresh() = 0;
  // Marks the whole screen as changed, so that the next refresh redraws it.
  virtual void touch() = 0;
  // Full redraw of the terminal (clear and repaint).
  virtual void redraw() = 0;
  // 0 hidden, 1 normal, 2 block.
  virtual void cursor(int state) = 0;
  virtual void beep() = 0;
};

// The port in use, or nullptr when the screen is not used.
extern CursesPort *crt_port;
