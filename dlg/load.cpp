// Dialog description files: the line reader, the tokenizer and the parser
// of defines, includes, objects and attribute assignments.
#include "dlg/load.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "dlg/dlgenv.h"
#include "dlg/object.h"
#include "dlg/textfile.h"

namespace {

// Token kinds; single characters are their own byte value.
enum : int { T_EOF = 0, T_NUMBER = 1, T_STRING = 2, T_IDENT = 3, T_DOTTED = 4, T_ERROR = -1 };

// The text holds a name, or a string without its quotes; the value is set for numbers. A token
// left untouched reads as the end of input.
struct Token {
  int kind = T_EOF;
  std::string text;
  int32_t value = 0;
};

constexpr int kMaxIncludes = 2;  // include files open at once below the main file

using File = std::unique_ptr<TextFile>;

// Failure gives a null pointer and no message, since the caller decides whether a file that cannot
// be opened is an error.
File open_file(const std::string &path) {
  auto f = std::make_unique<TextFile>();
  if (!f->open(path.c_str())) return nullptr;
  return f;
}

// Reads one description file and carries it out as it goes. next_line supplies lines from the
// innermost open file, next cuts them into tokens, and parse hands each statement to include,
// object_or_define or attribute, which call the target. Errors travel up as a status with the text
// in msg_. Objects exist before the whole file has been checked, so run has to undo a failed load.
// The state is not reset, so a Loader serves for one load.
class Loader {
 public:
  Loader(DlgLoadTarget &target, const char *file) : t_(target), main_(file) {
    // The directory keeps its slash: "forms/main.dlg" gives "forms/". A name without a slash
    // leaves it empty, and includes are then looked up from the working directory.
    size_t slash = main_.rfind('/');
    if (slash != std::string::npos) dir_ = main_.substr(0, slash + 1);
  }

  // A skipped optional include may leave text in msg_, so on success the message handed out is
  // empty whatever msg_ holds. An exception passes by the undo here; dm_load_into catches it and
  // calls undo itself.
  int run(std::string *message, int *line) {
    int rc = load();
    files_.clear();
    defines_.clear();
    if (rc != DS_OK) t_.undo();
    *message = rc == DS_OK ? std::string() : msg_;
    *line = line_no_;
    return rc;
  }

 private:
  int load() {
    File f = open_file(main_);
    if (!f) {
      message("%.80s: Unable to open dialog file", main_.c_str());
      return DS_FILE;
    }
    files_.push_back(std::move(f));
    return parse();
  }

  // Messages are cut at 511 characters. The format attribute counts the hidden this as argument 1,
  // which makes the format number 2.
  void message(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    msg_ = buf;
  }

  int syntax(const char *text) {
    msg_ = text;
    return DS_SYNTAX;
  }

  int unexpected(const char *what, const Token &tok) {
    // For a single-character token the kind is its byte, so a stray '{' is reported as 0x7b.
    message("%s: unexpected token 0x%02x", what, tok.kind & 0xFF);
    return DS_SYNTAX;
  }

  // The next line with something on it; false at the end of the main file.
  bool next_line() {
    for (;;) {
      if (files_.empty()) return false;
      // When an include file ends, reading goes on with the line after the include in the file
      // that named it.
      if (!files_.back()->line(&line_)) {
        files_.pop_back();
        if (files_.empty()) return false;
        continue;
      }
      // Blank and comment lines count too, although they are not traced or returned.
      ++line_no_;
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      pos_ = 0;
      while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
      if (pos_ >= line_.size() || line_[pos_] == '#') continue;
      t_.trace_line(line_no_, std::string_view(line_));
      return true;
    }
  }

  // C conventions for the base: 0x hexadecimal, a leading 0 octal.
  int32_t number_at(size_t *p) {
    const std::string &s = line_;
    size_t i = *p;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
      neg = true;
      ++i;
    }
    int base = 10;
    // The prefix counts as hexadecimal only if a hex digit follows; "0x" alone is read as 0 and
    // stops before the x.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
        std::isxdigit((unsigned char)s[i + 2])) {
      base = 16;
      i += 2;
    } else if (i < s.size() && s[i] == '0') {
      base = 8;
    }
    int64_t v = 0;
    for (; i < s.size(); ++i) {
      int c = (unsigned char)s[i], d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      // A digit outside the base ends the number without an error. In "089" the base is 8, so the
      // 8 stops it at 0 and "89" is read as the next token.
      if (d >= base) break;
      // Past 2^31 further digits are consumed but no longer added, so the 64-bit value cannot
      // overflow however long the number is.
      if (v <= int64_t(INT_MAX) + 1) v = v * base + d;
    }
    *p = i;
    if (neg) v = -v;
    // Out of range values are clamped: 2147483648 becomes 2147483647, while -2147483648 is kept
    // exactly.
    return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
  }

  Token next() {
    Token tok;
    for (;;) {
      // A used-up line is replaced here, so a statement may run over several lines.
      if (!have_line_ || pos_ >= line_.size()) {
        have_line_ = next_line();
        if (!have_line_) return tok;
        continue;
      }
      unsigned char c = (unsigned char)line_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
        continue;
      }
      // Outside a string, a '#' makes the rest of the line a comment.
      if (c == '#') {
        pos_ = line_.size();
        continue;
      }
      if ((c >= '0' && c <= '9') || c == '-') {
        tok.kind = T_NUMBER;
        tok.value = number_at(&pos_);
        return tok;
      }
      if (c == '"') {
        // A string has to end on its own line and knows no escapes: the next quote closes it.
        size_t end = line_.find('"', pos_ + 1);
        if (end == std::string::npos) {
          msg_ = "Missing quote";
          tok.kind = T_ERROR;
          pos_ = line_.size();
          return tok;
        }
        tok.kind = T_STRING;
        tok.text = line_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return tok;
      }
      if (std::isalpha(c) && c < 128) {
        size_t start = pos_;
        bool dotted = false;
        // Names go on over ASCII letters, digits, underscores and dots. A dot anywhere makes the
        // token T_DOTTED, which is refused as an object's name.
        while (pos_ < line_.size()) {
          unsigned char d = (unsigned char)line_[pos_];
          if (d == '.') dotted = true;
          else if (!((std::isalnum(d) && d < 128) || d == '_')) break;
          ++pos_;
        }
        tok.kind = dotted ? T_DOTTED : T_IDENT;
        tok.text = line_.substr(start, pos_ - start);
        return tok;
      }
      ++pos_;
      tok.kind = c;
      return tok;
    }
  }

  const DialogValue *define(const std::string &name) const {
    // The search runs from the oldest entry and is case-sensitive, so a second define of the same
    // name has no effect.
    for (const auto &d : defines_)
      if (d.first == name) return &d.second;
    return nullptr;
  }

  // A literal or a defined name; *rc 0 when one was read.
  bool value(const Token &tok, DialogValue *v, int *rc, const char *expected) {
    if (tok.kind == T_NUMBER) {
      *v = DialogValue::integer(tok.value);
    } else if (tok.kind == T_STRING) {
      *v = DialogValue::string(tok.text);
    } else if (tok.kind == T_IDENT || tok.kind == T_DOTTED) {
      // A name has to be defined earlier in the input than its use; its value is copied, so one
      // define can be given the value of another.
      const DialogValue *d = define(tok.text);
      if (!d) {
        message("%s: Attribute value not defined", tok.text.c_str());
        *rc = DS_SYNTAX;
        return false;
      }
      *v = *d;
    } else {
      *rc = tok.kind == T_ERROR ? DS_SYNTAX : syntax(expected);
      return false;
    }
    return true;
  }

  int attribute() {
    if (depth_ == 0) return syntax("Not inside object");
    Token a = next();
    if (a.kind == T_ERROR) return DS_SYNTAX;
    if (a.kind != T_IDENT && a.kind != T_DOTTED) return syntax("Attribute expected");
    // The full name is built from the open objects: inside main.list, .line[3] = "x" sets
    // main.list.line[3].
    std::string spec = path_ + "." + a.text;
    Token tok = next();
    if (tok.kind == '[') {
      Token i = next();
      if (i.kind != T_NUMBER) return i.kind == T_ERROR ? DS_SYNTAX : syntax("Attribute index expected");
      // The longest index, [-2147483648], takes 13 characters and the end byte, so 16 is enough.
      char index[16];
      std::snprintf(index, sizeof index, "[%d]", int(i.value));
      spec += index;
      tok = next();
      if (tok.kind != ']') return tok.kind == T_ERROR ? DS_SYNTAX : syntax("']' Expected");
      tok = next();
    }
    if (tok.kind != '=') return tok.kind == T_ERROR ? DS_SYNTAX : syntax("'=' Expected");
    DialogValue v;
    int rc = DS_OK;
    if (!value(next(), &v, &rc, "Attribute value expected")) return rc;
    rc = t_.set(spec, v);
    // DS_SPACE from the target does not stop the load; other failures do.
    if (rc != DS_OK && rc != DS_SPACE) {
      message("DLG SET \"%s\",... failed", spec.c_str());
      return rc;
    }
    return DS_OK;
  }

  int include() {
    Token f = next();
    if (f.kind == T_ERROR) return DS_SYNTAX;
    if (f.kind != T_STRING) return syntax("include: File name expected");
    std::string name = f.text;
    // A leading '?' makes the include optional: a bad or undefined variable, or a file that cannot
    // be opened, is then skipped.
    bool optional = !name.empty() && name[0] == '?';
    if (optional) name.erase(0, 1);
    // Relative names start from the directory of the main file, even when the include stands in
    // another included file.
    if (name.empty() || (name[0] != '/' && name[0] != '$')) name = dir_ + name;
    std::string expanded;
    for (size_t i = 0; i < name.size();) {
      if (name[i] != '$') {
        expanded += name[i++];
        continue;
      }
      // A variable name consists of ASCII letters and digits, so an underscore ends it: $DIR_A
      // looks up DIR and keeps "_A" as text. The value put in is not searched for further
      // variables.
      size_t j = i + 1;
      while (j < name.size() && std::isalnum((unsigned char)name[j]) && (unsigned char)name[j] < 128) ++j;
      size_t n = j - i - 1;
      if (n == 0 || n > 79) {
        message("%.20s: Bad environment variable", name.c_str() + i);
        return optional ? DS_OK : DS_SYNTAX;
      }
      std::string var = name.substr(i + 1, n);
      const char *val = std::getenv(var.c_str());
      if (!val) {
        message("%s: Environment variable not defined", var.c_str());
        return optional ? DS_OK : DS_SYNTAX;
      }
      expanded += val;
      i = j;
    }
    // The main file counts in the list, so with it and two includes open the size is 3 and another
    // include is refused, optional or not.
    if (files_.size() > kMaxIncludes) return syntax("Include: File nesting too deep");
    File file = open_file(expanded);
    if (!file) {
      if (optional) return DS_OK;
      message("%.80s: Unable to open include file", expanded.c_str());
      return DS_FILE;
    }
    files_.push_back(std::move(file));
    // The line still held belongs to the including file. Dropping it makes next read from the new
    // file, and anything after the file name on that line is lost.
    have_line_ = false;
    return DS_OK;
  }

  // The token after the first name decides: '=' makes a define, another name makes an object with
  // the first as its class.
  int object_or_define(const Token &first) {
    Token tok = next();
    if (tok.kind == T_ERROR) return DS_SYNTAX;
    if (tok.kind == '=') {
      DialogValue v;
      int rc = DS_OK;
      if (!value(next(), &v, &rc, "define: attribute value expected")) return rc;
      defines_.emplace_back(first.text, std::move(v));
      return DS_OK;
    }
    if (tok.kind != T_IDENT) return unexpected("Object name expected", tok);
    if (depth_ == DM_MAX_DEPTH) {
      message("Nesting to deep, MAX_DEPTH is %d", DM_MAX_DEPTH);
      return DS_SPACE;
    }
    // The brace is read before the object is created, so a faulty heading makes nothing.
    Token brace = next();
    if (brace.kind != '{') return brace.kind == T_ERROR ? DS_SYNTAX : syntax("'{' Expected");
    std::string path = depth_ == 0 ? tok.text : path_ + "." + tok.text;
    int rc = t_.create(path, first.text);
    if (rc != DS_OK) {
      message("DLG NEW \"%s\",\"%s\" failed", path.c_str(), first.text.c_str());
      return rc;
    }
    // Reported as soon as it exists, so that a later error in the file can still undo it.
    if (depth_ == 0) t_.created_top(path);
    // The length of the enclosing path is kept before the path is replaced, for the closing brace
    // to cut back to.
    level_len_[depth_++] = path_.size();
    path_ = std::move(path);
    return DS_OK;
  }

  int parse() {
    for (;;) {
      Token tok = next();
      int rc = DS_OK;
      switch (tok.kind) {
        case T_ERROR: return DS_SYNTAX;
        case T_EOF:
          if (depth_ == 0) return DS_OK;
          message("Missing '}', level = %d", depth_);
          return DS_SYNTAX;
        case '}':
          if (depth_ == 0) return syntax("Extra '}'");
          // Closing main.ok inside main cuts the path back to its first 4 characters, "main". At
          // the outermost level the saved length is 0.
          path_.resize(level_len_[--depth_]);
          break;
        case '.': rc = attribute(); break;
        case T_IDENT:
        case T_DOTTED:
          // The word include is recognised at the start of a statement without regard to case, so
          // it cannot serve as a class name or a define there.
          if (tok.kind == T_IDENT && str_casecmp(tok.text, "include")) rc = include();
          else rc = object_or_define(tok);
          break;
        default: return unexpected("Identifier expected", tok);
      }
      if (rc != DS_OK) return rc;
    }
  }

  // Held by reference, so the target has to outlive the loader.
  DlgLoadTarget &t_;
  std::string main_, dir_;
  std::vector<File> files_;
  std::string line_;
  size_t pos_ = 0;
  bool have_line_ = false;
  int line_no_ = 0;
  std::vector<std::pair<std::string, DialogValue>> defines_;
  std::string path_;
  size_t level_len_[DM_MAX_DEPTH] = {};
  int depth_ = 0;
  std::string msg_;
};

// The local toolkit as the target.
class ToolkitTarget final : public DlgLoadTarget {
 public:
  int create(const std::string &path, const std::string &cls) override { return dm_new(path.c_str(), cls.c_str()); }
  int set(const std::string &spec, const DialogValue &value) override { return dm_set(spec.c_str(), value); }
  void created_top(const std::string &path) override {
    if (DialogObject *o = dm_find(path)) made_.push_back(o->serial);
  }
  void undo() override {
    // A dialog that is no longer in the table is simply not found and is passed over.
    for (uint64_t s : made_)
      for (DialogRow &r : dialog_table)
        if (r.top && r.top->serial == s) {
          dm_delete_object(r.top);
          break;
        }
    // Emptying the list lets undo be called again without looking for the same dialogs twice.
    made_.clear();
  }
  void trace_line(int number, std::string_view text) override {
    // Tracing is optional: both hooks have to be set and the level has to be 3 or more.
    if (!dlg_env.trace || !dlg_env.trace_level || dlg_env.trace_level() < 3) return;
    std::string s = std::to_string(number) + ": ";
    s.append(text);
    s += '\n';
    dlg_env.trace(s.c_str());
  }

 private:
  std::vector<uint64_t> made_;  // by serial: a dialog renamed by its file is still found
};

}  // namespace

int dm_load_into(DlgLoadTarget &target, const char *file, std::string *message, int *line) {
  *line = 0;
  if (!file) {
    *message = "(null): Unable to open dialog file";
    return DS_FILE;
  }
  try {
    Loader l(target, file);
    return l.run(message, line);
  } catch (const std::bad_alloc &) {
    // The loader is already destroyed here and its files are closed, but the dialogs it made
    // remain and have to be removed. The line number stays 0.
    target.undo();
    *message = "define: Unable to allocate table";
    return DS_MEMORY;
  }
}

int dm_load(const char *file, std::string *message, int *line) {
  ToolkitTarget t;
  return dm_load_into(t, file, message, line);
}
