/*
 * Builds and edits a tree of configuration nodes and passes their values to and from ini and
 * keyword files. Each node sits in an owning sibling list, and a node finds its file by walking up
 * the parents until one names a file. A value item hands reads and writes to that file node, which
 * applies the default rule, writes the entry and may then release the item. Prompt entries ask the
 * view for a name and add a node made from a template or by the file node. The view pointer is
 * shared by the whole module and may be null, but it has to be told of a release before the node
 * is deleted.
 */
#include "zandcfg/cfgmodel.h"

#include <climits>
#include <strings.h>

#include "toolutil/dirs.h"
#include "toolutil/kwfile.h"
#include "toolutil/lines.h"
#include "toolutil/profile.h"
#include "toolutil/tooltrace.h"

using toolutil::same_name;

namespace {

// Not owned here. It stays null when there is no window, so cfg_release_node tests it before each
// use.
CfgView *g_view = nullptr;

// True for file sections and wildcards as well as plain sections: whatever is neither a value item
// nor a prompt entry.
bool is_section(const CCfgNode &n) { return !n.IsValueItem() && !n.IsPromptEntry(); }

// The shared factory behind the Create and CreateItem overrides. The list owns the result from
// here on, so callers must not delete it directly. An empty name is stored as no name, which keeps
// such a node out of searches by name.
template <class Kind>
CCfgNode *make_node(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  auto *node = new Kind;
  if (name && !name->empty()) node->a_name = name;
  if (append)
    list.append(node);
  else
    list.prepend(node);
  return node;
}

// The installation folder that a name in angle brackets stands for: the
// first of the names that begins with it, without regard to case.
std::optional<std::string> bracket_folder(const std::string &text) {
  // Order decides between names with a common beginning, because the first match wins: "l" gives
  // lib and not lbin, "term" gives terminal, while "terminf" is long enough to reach terminfo.
  // Likewise "win" gives win and "wins" gives winsys.
  static const char *const kNames[] = {"lib", "bin", "lbin", "dll", "terminal", "terminfo", "tmp", "etc",
                                       "win", "winsys"};
  if (text.empty()) return std::nullopt;
  for (const char *name : kNames) {
    if (text.size() <= std::char_traits<char>::length(name) && strncasecmp(text.c_str(), name, text.size()) == 0)
      return get_named_folder(name);
  }
  return std::nullopt;
}

}  // namespace

void cfg_set_view(CfgView *view) { g_view = view; }
CfgView *cfg_view() { return g_view; }

// ---- lists ----

void CCfgNodeList::append(CCfgNode *node) {
  // The node must not be in a list already: its links are overwritten here without repairing the
  // neighbours it had.
  node->parent_list = this;
  node->next = nullptr;
  node->prev = last;
  if (last)
    last->next = node;
  else
    first = node;
  last = node;
}

void CCfgNodeList::prepend(CCfgNode *node) {
  node->parent_list = this;
  node->prev = nullptr;
  node->next = first;
  if (first)
    first->prev = node;
  else
    last = node;
  first = node;
}

void CCfgNodeList::unlink(CCfgNode *node) {
  // Only the node's own list may unlink it. With a different list, a node at either end would
  // change the wrong first or last pointer.
  CFG_ASSERT(node->parent_list == this);
  if (node->prev)
    node->prev->next = node->next;
  else
    first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    last = node->prev;
  node->prev = node->next = nullptr;
  node->parent_list = nullptr;
}

void CCfgNodeList::clear() {
  while (first) {
    CCfgNode *n = first;
    // Unlinking first moves the head on, so the loop never reads a deleted node. The view is not
    // told here, unlike in cfg_release_node.
    unlink(n);
    delete n;
  }
}

size_t CCfgNodeList::size() const {
  size_t n = 0;
  for (CCfgNode *c = first; c; c = c->next) ++n;
  return n;
}

void cfg_release_node(CCfgNode *node) {
  // The order matters: the view drops its row while the node is still whole and in the tree, then
  // the list lets go of it. The destructor does not unlink, so deleting first would leave the
  // siblings pointing at freed memory. The node's children are deleted with it through their own
  // list.
  if (g_view) g_view->RemoveNodeRow(*node);
  if (node->parent_list) node->parent_list->unlink(node);
  delete node;
}

void cfg_copy_marked_children(const CCfgNode &tmpl, CCfgNode &node) {
  // From a snapshot, so that copies into the template itself (or its
  // relatives) never feed the walk.
  std::vector<const CCfgNode *> marked;
  for (const CCfgNode *c = tmpl.children.first; c; c = c->next)
    if (c->Is(CFG_COPIED)) marked.push_back(c);
  for (const CCfgNode *c : marked) {
    // Create serves as a virtual factory, so the copy has the same class as the child it is called
    // on. The cast is needed because Create is not const, though the overrides here leave the
    // object they are called on unchanged.
    CCfgNode *copy = const_cast<CCfgNode *>(c)->Create(node.children, c->a_name, true);
    // CopyAttributes does not carry the alias, so it is copied by hand.
    copy->an_alias = c->an_alias;
    copy->CopyAttributes(*c);
  }
}

// ---- the base node ----

CCfgNode *CCfgNode::Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  return make_node<CCfgNode>(list, name, append);
}

CCfgNode *CCfgNode::CreateItem(CCfgNodeList &, const std::string &, bool) { return nullptr; }

void CCfgNode::CopyAttributes(const CCfgNode &tmpl) {
  // Only attributes the template has are taken over; the node keeps its own where the template has
  // none.
  if (tmpl.a_comment) a_comment = tmpl.a_comment;
  if (tmpl.a_help_url) a_help_url = tmpl.a_help_url;
  // Takes just these two flags from the template and keeps the node's others. With node flags 5
  // (expanded, deletable) and template flags 24 (hidden, copied), the result is 1 | 16 = 17: still
  // expanded, no longer deletable, now marked as copied, and not hidden.
  flags = (flags & ~(CFG_DELETABLE | CFG_COPIED)) | (tmpl.flags & (CFG_DELETABLE | CFG_COPIED));
}

bool CCfgNode::SetValue(const std::optional<std::string> &value) {
  // A section has no value of its own, so the one request accepted is removal, and only for
  // sections marked deletable.
  if (value || !Is(CFG_DELETABLE)) return false;
  CCfgNode *file = EnclosingFile();
  // On success this node has normally been deleted inside the call, so no member may be touched
  // after it.
  return file && file->RemoveSection(*this);
}

bool CCfgNode::ListEntries(CCfgNode *section) {
  if (section) return false;
  CCfgNode *file = EnclosingFile();
  return file && file != this && file->ListEntries(this);
}

bool CCfgNode::Activate(CfgView *view) { return view && view->ToggleNode(*this); }

int CCfgNode::Depth() const {
  int d = 0;
  for (CCfgNode *p = Parent(); p; p = p->Parent()) ++d;
  return d;
}

CCfgNode *CCfgNode::Ancestor(int distance) {
  // Distance 0 gives the node itself, and going past the top gives null.
  CCfgNode *n = this;
  while (n && distance-- > 0) n = n->Parent();
  return n;
}

int CCfgNode::DistanceTo(const CCfgNode *ancestor) const {
  int d = 0;
  for (const CCfgNode *n = this; n; n = n->Parent(), ++d)
    if (n == ancestor) return d;
  // The node itself also yields 0, so a caller cannot tell "same node" from "not an ancestor" by
  // the result alone.
  return 0;
}

CCfgNode *CCfgNode::FirstShownChild() const {
  for (CCfgNode *c = children.first; c; c = c->next)
    if (!c->Is(CFG_HIDDEN)) return c;
  return nullptr;
}

std::string CCfgNode::DisplayName() const {
  if (an_alias) return *an_alias;
  return a_name.value_or("");
}

CCfgNode *CCfgNode::EnclosingFile() {
  // The search starts at the node itself, so a file section finds itself. One whose file name is
  // not set yet is passed over and the search goes on upward.
  for (CCfgNode *n = this; n; n = n->Parent())
    if (n->GetFileName()) return n;
  return nullptr;
}

std::optional<std::string> CCfgNode::InheritedComment() const {
  for (const CCfgNode *n = this; n; n = n->Parent())
    if (n->a_comment) return n->a_comment;
  return std::nullopt;
}

std::optional<std::string> CCfgNode::InheritedHelpUrl() const {
  for (const CCfgNode *n = this; n; n = n->Parent())
    if (n->a_help_url) return n->a_help_url;
  return std::nullopt;
}

// ---- wildcard sections ----

CCfgNode *CCfgWildcardSection::Create(CCfgNodeList &list, const std::optional<std::string> &, bool append) {
  // The given name is dropped. A nameless wildcard cannot be matched by the searches for a section
  // or template name.
  return make_node<CCfgWildcardSection>(list, std::nullopt, append);
}

void CCfgWildcardSection::CopyAttributes(const CCfgNode &tmpl) {
  CCfgNode::CopyAttributes(tmpl);
  flags |= CFG_HIDDEN;
}

std::vector<CCfgNode *> CCfgWildcardSection::following() const {
  // Collected afresh on each call, so sections added to the list later do not receive a comment,
  // help address or template set before.
  std::vector<CCfgNode *> out;
  for (CCfgNode *n = next; n; n = n->next)
    if (is_section(*n)) out.push_back(n);
  return out;
}

void CCfgWildcardSection::SetComment(const std::string &text) {
  CCfgNode::SetComment(text);
  for (CCfgNode *n : following()) n->SetComment(text);
}

void CCfgWildcardSection::SetHelpUrl(const std::string &text) {
  CCfgNode::SetHelpUrl(text);
  for (CCfgNode *n : following()) n->SetHelpUrl(text);
}

bool CCfgWildcardSection::SetTemplate(const std::string &name) {
  // The template can be set once only, and the wildcard must already be in a list, since the
  // template is looked up among its siblings.
  if (template_ || !parent_list) return false;
  CCfgNode *tmpl = nullptr;
  for (CCfgNode *n = parent_list->first; n && !tmpl; n = n->next)
    if (n != this && n->a_name && *n->a_name == name) tmpl = n;
  if (!tmpl) return false;
  template_ = name;
  // The template may itself stand after the wildcard; it is left out so that its marked children
  // are not doubled.
  for (CCfgNode *n : following())
    if (n != tmpl) cfg_copy_marked_children(*tmpl, *n);
  return true;
}

bool CCfgWildcardSection::ListEntries(CCfgNode *section) {
  if (section) return false;
  bool ok = true;
  for (CCfgNode *n : following())
    if (!n->ListEntries(nullptr)) ok = false;
  return ok;
}

// ---- prompt entries ----

void CCfgPromptNode::CopyAttributes(const CCfgNode &tmpl) {
  CCfgNode::CopyAttributes(tmpl);
  if (auto p = tmpl.GetPrompt()) prompt_ = p;
}

std::string CCfgPromptNode::DialogCaption() const {
  return a_name && !a_name->empty() ? *a_name : std::string("New Item");
}

std::string CCfgPromptNode::DialogLabel() const {
  return prompt_ && !prompt_->empty() ? *prompt_ : std::string("&Enter the name of the new configuration item:");
}

CCfgNode *CCfgNewSection::Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  return make_node<CCfgNewSection>(list, name, append);
}

void CCfgNewSection::CopyAttributes(const CCfgNode &tmpl) {
  // A prompt or template name missing in the source leaves the one already held.
  CCfgPromptNode::CopyAttributes(tmpl);
  if (auto t = tmpl.GetTemplate()) template_ = t;
}

bool CCfgNewSection::SetTemplate(const std::string &name) {
  if (template_) return false;
  template_ = name;
  return true;
}

namespace {

// Another node of list named name (without regard to case).
CCfgNode *find_named(CCfgNodeList &list, const std::string &name, const CCfgNode *except) {
  for (CCfgNode *n = list.first; n; n = n->next)
    if (n != except && n->a_name && same_name(*n->a_name, name)) return n;
  return nullptr;
}

void show_new_node(CfgView *view, CCfgNode &node) {
  CCfgNode *parent = node.Parent();
  view->InsertNodeRow(node, parent);
  if (parent) view->ExpandNode(*parent);
  view->SelectNode(node);
  // Set here because CopyAttributes may have replaced this flag with the template's, and a
  // declared template need not be deletable. Without it the user could not remove the new node
  // again.
  node.flags |= CFG_DELETABLE;
}

}  // namespace

bool CCfgNewSection::Activate(CfgView *view) {
  // False means the entry cannot work at all: no view, no template or no parent. Cancel, an empty
  // name and a name already present count as handled and return true.
  if (!view || !template_ || !Parent()) return false;
  CCfgNode *tmpl = nullptr;
  for (CCfgNode *n = parent_list->first; n && !tmpl; n = n->next)
    if (is_section(*n) && n->a_name && *n->a_name == *template_) tmpl = n;
  if (!tmpl) return false;
  std::optional<std::string> name = view->NewItemDialog(DialogCaption(), DialogLabel());
  if (!name || name->empty()) return true;
  // Names are compared without regard to case here, though the template above needs an exact
  // match. An existing node is selected instead of adding a second one, and the entry's own name
  // does not count as taken.
  if (CCfgNode *same = find_named(*parent_list, *name, this)) {
    view->SelectNode(*same);
    return true;
  }
  // Only the tree changes in this method; it writes nothing to the file itself. Attributes come
  // before the children, so a file section already has its file name when they are added.
  CCfgNode *node = tmpl->Create(*parent_list, *name, true);
  node->CopyAttributes(*tmpl);
  cfg_copy_marked_children(*tmpl, *node);
  show_new_node(view, *node);
  return true;
}

CCfgNode *CCfgNewItem::Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  return make_node<CCfgNewItem>(list, name, append);
}

bool CCfgNewItem::Activate(CfgView *view) {
  // A prompt entry names no file, so any file found is an ancestor. That also guarantees that
  // parent_list is set for the lines below.
  CCfgNode *file = EnclosingFile();
  if (!view || !file) return false;
  std::optional<std::string> name = view->NewItemDialog(DialogCaption(), DialogLabel());
  if (!name || name->empty()) return true;
  if (CCfgNode *same = find_named(*parent_list, *name, this)) {
    view->SelectNode(*same);
    return true;
  }
  // The file node picks the item class and may refuse the name, as the keyword file does for an
  // invalid key. The item goes into the entry's own list, beside it.
  CCfgNode *item = file->CreateItem(*parent_list, *name, true);
  if (!item) return false;
  show_new_node(view, *item);
  return true;
}

// ---- file sections ----

bool CCfgFileSection::SetFileName(const std::string &name) {
  // The result is built apart and stored only at the end, so an unclosed bracket or an unknown
  // folder leaves the former file name in place. "<l>/a.cfg" becomes the lib folder followed by
  // "/a.cfg"; "<>" fails.
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (name[i] != '<') {
      out += name[i++];
      continue;
    }
    size_t close = name.find('>', i);
    if (close == std::string::npos) return false;
    std::optional<std::string> folder = bracket_folder(name.substr(i + 1, close - i - 1));
    if (!folder) return false;
    out += *folder;
    i = close + 1;
  }
  file_ = out;
  return true;
}

void CCfgFileSection::CopyAttributes(const CCfgNode &tmpl) {
  CCfgNode::CopyAttributes(tmpl);
  // The call is virtual, so copying into a keyword file also runs a listing that was waiting for
  // the file name.
  if (auto f = tmpl.GetFileName()) SetFileName(*f);
}

bool CCfgFileSection::WriteValue(CCfgNode &item, std::optional<std::string> value) {
  // A value equal to the default is not stored; its entry is removed instead. With default "5",
  // setting "5" clears the entry and setting "6" writes it. The comparison is by text, so "05" is
  // written. An empty value is never dropped this way and is written as it is.
  if (value && !value->empty() && value == item.GetDefault()) value.reset();
  if (!WriteEntry(item, value)) return false;
  // Released only after the file was changed, so a failed write keeps the item in the tree. After
  // a true result the caller must treat a deletable item as gone.
  if (!value && item.Is(CFG_DELETABLE)) cfg_release_node(&item);
  return true;
}

// ---- ini files ----

CCfgNode *CCfgIniFile::Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  return make_node<CCfgIniFile>(list, name, append);
}

CCfgNode *CCfgIniFile::CreateItem(CCfgNodeList &list, const std::string &name, bool append) {
  return make_node<CCfgStringItem>(list, name, append);
}

namespace {
std::string section_of(const CCfgNode &item) {
  // In an ini file the item's direct parent is its section; a parent without a name gives the
  // empty section name.
  CCfgNode *parent = item.Parent();
  return parent && parent->a_name ? *parent->a_name : std::string();
}
}  // namespace

std::optional<std::string> CCfgIniFile::ReadValue(CCfgNode &item) {
  return prof_get_string(section_of(item), item.a_name.value_or(""), "", *file_);
}

bool CCfgIniFile::WriteEntry(CCfgNode &item, const std::optional<std::string> &value) {
  std::optional<std::string_view> v;
  if (value) v = *value;
  // The temporary name string lives until the end of this expression. Storing the view in a
  // variable first would leave it dangling.
  return prof_write(section_of(item), std::string_view(item.a_name.value_or("")), v, *file_) == 1;
}

bool CCfgIniFile::RemoveSection(CCfgNode &section) {
  // Passing neither key nor value asks for the whole section to go. If that fails the node stays,
  // so the tree keeps matching the file.
  if (prof_write(section.a_name.value_or(""), std::nullopt, std::nullopt, *file_) != 1) return false;
  cfg_release_node(&section);
  return true;
}

void CCfgIniFile::LoadSections(CCfgNode &) {
  int slot = prof_open(*file_, "");
  if (slot < 0) return;
  std::string name;
  while (prof_next_section(slot, name) == 0) {
    // "[]" names no section that a write could reach.
    if (name.empty() || find_named(children, name, nullptr)) continue;
    CCfgNode *s = make_node<CCfgNode>(children, toolutil::capitalized(name), true);
    s->an_alias = "[" + *s->a_name + "]";
    s->flags |= CFG_DELETABLE;
  }
  prof_close(slot);
}

bool CCfgIniFile::ListEntries(CCfgNode *section) {
  // Entries belong to a section, so a call for the file node itself is refused.
  if (!section) return false;
  int slot = prof_open(*file_, section->a_name.value_or(""));
  // A file that cannot be opened counts as having no entries, not as an error.
  if (slot < 0) return true;
  std::string key, value;
  while (prof_next_entry(slot, key, value) == 0)
    make_node<CCfgStringItem>(section->children, toolutil::capitalized(key), true)->flags |= CFG_DELETABLE;
  prof_close(slot);
  return true;
}

// ---- keyword files ----

CCfgNode *CCfgKeywordFile::Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  return make_node<CCfgKeywordFile>(list, name, append);
}

CCfgNode *CCfgKeywordFile::CreateItem(CCfgNodeList &list, const std::string &name, bool append) {
  // Refusing the name here keeps a key that the file format cannot hold out of the tree.
  if (!kw_valid_key(name)) return nullptr;
  return make_node<CCfgStringItem>(list, name, append);
}

bool CCfgKeywordFile::SetFileName(const std::string &name) {
  if (!CCfgFileSection::SetFileName(name)) return false;
  // Carries out a listing requested before the file name was known. The flag is cleared first, so
  // a later change of name does not list the entries again.
  if (list_pending_) {
    list_pending_ = false;
    return ListEntries(nullptr);
  }
  return true;
}

std::optional<std::string> CCfgKeywordFile::ReadValue(CCfgNode &item) {
  std::string value;
  if (kw_get_value(item.a_name.value_or(""), value, *file_) < 0) return std::nullopt;
  return value;
}

bool CCfgKeywordFile::WriteEntry(CCfgNode &item, const std::optional<std::string> &value) {
  std::optional<std::string_view> v;
  if (value) v = *value;
  return kw_set_value(item.a_name.value_or(""), v, *file_) == 1;
}

bool CCfgKeywordFile::ListEntries(CCfgNode *section) {
  // A keyword file has no sections: its entries hang directly below the file node, the reverse of
  // the ini file.
  if (section) return false;
  if (!file_) {
    // The listing can be asked for before the file name is set, so it is put off until SetFileName
    // and reported as successful.
    list_pending_ = true;
    return true;
  }
  int slot = kw_open(*file_);
  if (slot < 0) return true;
  std::string key;
  while (kw_next_key(slot, key) == 0) make_node<CCfgStringItem>(children, key, true)->flags |= CFG_DELETABLE;
  kw_close(slot);
  return true;
}

// ---- value items ----

std::optional<std::string> CCfgValueItem::GetValue() {
  CCfgNode *file = EnclosingFile();
  if (!file) return std::nullopt;
  return file->ReadValue(*this);
}

bool CCfgValueItem::SetValue(const std::optional<std::string> &value) {
  CCfgNode *file = EnclosingFile();
  // The file node may delete this item during the call, so nothing of it may be used afterwards.
  return file && file->WriteValue(*this, value);
}

void CCfgValueItem::CopyAttributes(const CCfgNode &tmpl) {
  CCfgNode::CopyAttributes(tmpl);
  if (auto d = tmpl.GetDefault()) default_ = d;
}

CCfgNode *CCfgStringItem::Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  return make_node<CCfgStringItem>(list, name, append);
}

CCfgNode *CCfgIntegerItem::Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) {
  return make_node<CCfgIntegerItem>(list, name, append);
}

std::optional<int32_t> cfg_parse_int32(const std::string &text) {
  std::string_view t = toolutil::trim_left(text);
  // Empty or all-blank text is 0, but a sign with no digits after it is rejected below.
  if (t.empty()) return 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // The limit is one above INT32_MAX so that the digits of -2147483648 get through; the final
    // check then rejects 2147483648 without a minus. Stopping here also keeps the 64-bit sum from
    // overflowing on long input.
    if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

bool CCfgIntegerItem::SetValue(const std::optional<std::string> &value) {
  // No value means removing the entry, so it must skip the number check.
  if (!value) return CCfgValueItem::SetValue(value);
  std::optional<int32_t> n = cfg_parse_int32(*value);
  if (!n) return false;
  // Writes the number in its plain form, so " +007" is stored as "7" and "" as "0". The comparison
  // with the default then sees this form too.
  return CCfgValueItem::SetValue(std::to_string(*n));
}
