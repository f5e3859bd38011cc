// Loading the definition file into the tree of CZdCfgDoc.
#include <cerrno>

#include "toolutil/dirs.h"
#include "toolutil/fileio.h"
#include "toolutil/kwfile.h"
#include "toolutil/lines.h"
#include "toolutil/profile.h"
#include "toolutil/tooltrace.h"
#include "zandcfg/cfgmodel.h"

using toolutil::is_blank;

namespace {

std::string_view next_word(std::string_view &rest) {
  rest = toolutil::trim_left(rest);
  size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// A level word: a whole number of 1 or more.
int parse_level(std::string_view word) {
  // Six digits at most keep v far from overflow. 0 marks a bad word, and a written 0 comes out the
  // same, so node refuses both.
  if (word.empty() || word.size() > 6) return 0;
  int v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

class Loader {
 public:
  explicit Loader(CCfgNodeList &root) : list_(&root) {}

  // False on a syntax error in this line.
  bool line(std::string_view text) {
    std::string_view rest = text;
    std::string_view code = next_word(rest);
    if (code.empty() || code[0] == '#' || code[0] == ';') return true;
    char c = code[0];
    switch (c) {
      case 'A': case 'C': case 'D': case 'F': case 'H': case 'P': case 'T':
        return attribute(c, rest);
      case 'I': case 'S':
        return node(code, rest);
      default:
        return false;
    }
  }

 private:
  // The name or text: the rest of the line after its leading blanks, its
  // trailing blanks kept.  None when nothing is left.
  static std::optional<std::string> text_of(std::string_view rest) {
    rest = toolutil::trim_left(rest);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }

  bool attribute(char code, std::string_view rest) {
    if (!current_) return false;
    std::optional<std::string> text = text_of(rest);
    if (!text) return false;
    switch (code) {
      case 'A': current_->an_alias = *text; return true;
      case 'C': current_->SetComment(*text); return true;
      case 'H': current_->SetHelpUrl(*text); return true;
      // These setters can refuse the text, which makes the line a syntax error.
      case 'D': return current_->SetDefault(*text);
      case 'F': return current_->SetFileName(*text);
      case 'P': return current_->SetPrompt(*text);
      case 'T': return current_->SetTemplate(*text);
    }
    return false;
  }

  // Moves to the list of the level; false when the level is not reachable.
  bool go_to_level(int level) {
    // Level 1 is the root list at depth 0. The way up may skip levels, through owner and
    // parent_list, but the way down is one step, into the node created last: a level 3 line right
    // after a level 1 node fails, with target 2 and depth 0.
    int target = level - 1;
    while (depth_ > target) {
      CCfgNode *owner = list_->owner;
      list_ = owner->parent_list;
      --depth_;
      current_ = nullptr;
    }
    if (target > depth_) {
      if (target != depth_ + 1 || !current_) return false;
      list_ = &current_->children;
      ++depth_;
      current_ = nullptr;
    }
    return true;
  }

  bool node(std::string_view code, std::string_view rest) {
    // "Iic 2 Port number" gives code Iic, level 2 and name "Port number".
    int level = parse_level(next_word(rest));
    if (level < 1 || !go_to_level(level)) return false;
    std::optional<std::string> name = text_of(rest);
    if (!name) return false;
    return code[0] == 'I' ? item(code, *name) : section(code, *name);
  }

  bool item(std::string_view code, const std::string &name) {
    if (code.size() < 2) return false;
    unsigned flags = 0;
    // The letters after the kind are flags, in either order: "Iich" is an integer item with both
    // CFG_COPIED and CFG_HIDDEN.
    for (char m : code.substr(2)) {
      if (m == 'c')
        flags |= CFG_COPIED;
      else if (m == 'h')
        flags |= CFG_HIDDEN;
      else
        return false;
    }
    CCfgNode *n = nullptr;
    switch (code[1]) {
      case 'N': n = CCfgNewItem().Create(*list_, name, false); break;
      case 'i': n = CCfgIntegerItem().Create(*list_, name, true); break;
      case 's': n = CCfgStringItem().Create(*list_, name, true); break;
      default: return false;
    }
    n->flags |= flags;
    current_ = n;
    return true;
  }

  bool section(std::string_view code, const std::string &name) {
    std::string_view kind = code.substr(1);
    // A final l asks for the entries to be listed: "Sil" is kind i with listing, "Sl" the plain
    // kind with listing.
    bool listing = !kind.empty() && kind.back() == 'l';
    if (listing) kind.remove_suffix(1);
    CCfgNode *n = nullptr;
    if (kind.empty()) {
      if (name == "*") {
        n = CCfgWildcardSection().Create(*list_, std::nullopt, true);
        if (CCfgNode *file = n->EnclosingFile()) file->LoadSections(*n);
      } else {
        n = CCfgNode().Create(*list_, name, true);
      }
    } else if (kind == "N" && !listing) {
      n = CCfgNewSection().Create(*list_, name, true);
    } else if (kind == "i") {
      n = CCfgIniFile().Create(*list_, name, true);
    } else if (kind == "t") {
      n = CCfgKeywordFile().Create(*list_, name, true);
    } else {
      return false;
    }
    current_ = n;
    return !listing || n->ListEntries(nullptr);
  }

  CCfgNodeList *list_;
  int depth_ = 0;
  // Null at the start and after a level change until a node is created; an attribute line or a
  // step down then fails.
  CCfgNode *current_ = nullptr;
};

}  // namespace

CZdCfgDoc::CZdCfgDoc() {
  prof_init();
  kw_init();
}

CZdCfgDoc::~CZdCfgDoc() {
  prof_close_all();
  kw_close_all();
  root.clear();
}

bool CZdCfgDoc::LoadDefinitionText(const std::string &text, int *error_line) {
  // The tree is emptied first, and an error leaves the nodes built before the bad line in place.
  root.clear();
  Loader loader(root);
  toolutil::LineCursor cur(text);
  toolutil::Line l;
  int number = 0;
  while (cur.next(l)) {
    // Counted before the line is read, so blank and comment lines count and the first line is 1.
    ++number;
    if (!loader.line(l.text)) {
      if (error_line) *error_line = number;
      return false;
    }
  }
  return true;
}

bool CZdCfgDoc::LoadDefinition(const std::string &path) {
  // Cleared here as well, so that an unreadable file does not leave the earlier tree standing.
  root.clear();
  std::string text;
  if (toolutil::read_file(path, text) != 0) return false;
  int line = 0;
  if (LoadDefinitionText(text, &line)) return true;
  ShowError("Syntax error in configuration file:\nFile %s, Line %d", path.c_str(), line);
  return false;
}

bool CZdCfgDoc::OnNewDocument() {
  std::optional<std::string> lib = get_directory("lib");
  if (!lib) {
    ShowError("%s", kRuntimeNotSetup);
    return false;
  }
  return LoadDefinition(*lib + "/zandcfg.cfg");
}
