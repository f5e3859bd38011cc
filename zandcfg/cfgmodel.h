// The configuration model of zandcfg: a tree of nodes read from the
// definition file "zandcfg.cfg", which says which configuration files exist
// (ini-style files or keyword-directive files), which sections and keys they
// hold, with display names, comments, help addresses, defaults, and entries
// that create new items or sections.  Nodes read their values from the files
// when shown and write every change back at once.
//
// Definition lines (words separated by white space; blank lines and lines
// whose first word starts with '#' or ';' are skipped):
//   I? level name    an item: IN new-item entry, Ii integer, Is string;
//                    modifiers after the two letters: c (copied with its
//                    template), h (hidden)
//   S? level name    a section: S or Sl plain (the name "*" makes a
//                    wildcard), SN new-section entry, Si/Sil ini file,
//                    St/Stl keyword file; l lists the entries found
//   A C D F H P T text   alias, comment, default, file name, help address,
//                    prompt, template of the current node (the first letter
//                    alone decides)
// Levels start at 1 and rise by at most one from line to line.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CCfgNode;

// Node flags.
enum : unsigned {
  CFG_EXPANDED = 1,   // expanded in the view
  CFG_EDITING = 2,    // being edited in the view
  CFG_DELETABLE = 4,  // created at run time or found in a file
  CFG_HIDDEN = 8,     // never shown
  CFG_COPIED = 16,    // copied with its template
};

// The view operations the model calls (rows, the new-item dialog).
class CfgView {
 public:
  virtual ~CfgView() = default;
  // Expands or collapses node; false when it has no children.
  virtual bool ToggleNode(CCfgNode &node) = 0;
  virtual void InsertNodeRow(CCfgNode &node, CCfgNode *parent) = 0;
  // Called before node is released: its row and every reference go.
  virtual void RemoveNodeRow(CCfgNode &node) = 0;
  virtual void ExpandNode(CCfgNode &node) = 0;
  virtual void SelectNode(CCfgNode &node) = 0;
  // The name entered in the new-item dialog, or none for Cancel.
  virtual std::optional<std::string> NewItemDialog(const std::string &caption, const std::string &label) = 0;
};

// The view that released nodes leave and that activations use (none without
// a window).
void cfg_set_view(CfgView *view);
CfgView *cfg_view();

// A list of sibling nodes, owning them.
class CCfgNodeList {
 public:
  explicit CCfgNodeList(CCfgNode *owner) : owner(owner) {}
  ~CCfgNodeList() { clear(); }
  CCfgNodeList(const CCfgNodeList &) = delete;
  CCfgNodeList &operator=(const CCfgNodeList &) = delete;

  void append(CCfgNode *node);
  void prepend(CCfgNode *node);
  // Unlinks node (not released).
  void unlink(CCfgNode *node);
  void clear();
  size_t size() const;

  CCfgNode *const owner;  // none for the root list
  CCfgNode *first = nullptr;
  CCfgNode *last = nullptr;
};

class CCfgNode {
 public:
  CCfgNode() = default;
  CCfgNode(const CCfgNode &) = delete;
  CCfgNode &operator=(const CCfgNode &) = delete;

  // Virtual operations, in the order of their slots.
  virtual CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append);
  virtual CCfgNode *CreateItem(CCfgNodeList &list, const std::string &name, bool append);
  virtual ~CCfgNode() = default;
  virtual void CopyAttributes(const CCfgNode &tmpl);
  virtual bool IsValueItem() const { return false; }
  virtual bool IsPromptEntry() const { return false; }
  virtual void SetComment(const std::string &text) { a_comment = text; }
  virtual void SetHelpUrl(const std::string &text) { a_help_url = text; }
  virtual int ClosedIcon() const { return children.first ? 1 : 0; }
  virtual int OpenIcon() const { return children.first ? 2 : 0; }
  virtual std::optional<std::string> GetValue() { return std::nullopt; }
  // Sections: with no value, a deletable section is removed from its file
  // and released.  True on success.  A node removed or released by the call
  // must not be used afterwards.
  virtual bool SetValue(const std::optional<std::string> &value);
  virtual std::optional<std::string> ReadValue(CCfgNode &item) { return std::nullopt; }
  virtual bool WriteValue(CCfgNode &item, std::optional<std::string> value) { return false; }
  virtual bool RemoveSection(CCfgNode &section) { return false; }
  virtual std::optional<std::string> GetDefault() const { return std::nullopt; }
  virtual bool SetDefault(const std::string &value) { return false; }
  virtual std::optional<std::string> GetFileName() const { return std::nullopt; }
  virtual bool SetFileName(const std::string &name) { return false; }
  virtual std::optional<std::string> GetPrompt() const { return std::nullopt; }
  virtual bool SetPrompt(const std::string &prompt) { return false; }
  virtual std::optional<std::string> GetTemplate() const { return std::nullopt; }
  virtual bool SetTemplate(const std::string &name) { return false; }
  virtual void LoadSections(CCfgNode &wildcard) {}
  // Lists the entries that the enclosing file holds for this section.
  virtual bool ListEntries(CCfgNode *section);
  // Double click, Enter: expand or collapse; the entries open their dialog.
  virtual bool Activate(CfgView *view);

  // Tree operations.
  CCfgNode *Parent() const { return parent_list ? parent_list->owner : nullptr; }
  int Depth() const;
  CCfgNode *Ancestor(int distance);
  // Number of steps up to ancestor; 0 when it is none of this node's.
  int DistanceTo(const CCfgNode *ancestor) const;
  CCfgNode *FirstShownChild() const;
  std::string DisplayName() const;
  // The nearest node, from this one up, that names a file.
  CCfgNode *EnclosingFile();
  // The comment and help address of this node or its nearest ancestor that
  // has one.
  std::optional<std::string> InheritedComment() const;
  std::optional<std::string> InheritedHelpUrl() const;
  bool Is(unsigned flag) const { return (flags & flag) != 0; }

  CCfgNodeList *parent_list = nullptr;
  CCfgNode *prev = nullptr;
  CCfgNode *next = nullptr;
  CCfgNodeList children{this};
  std::optional<std::string> a_name;
  std::optional<std::string> an_alias;
  std::optional<std::string> a_comment;
  std::optional<std::string> a_help_url;
  unsigned flags = 0;
};

// A wildcard section ("*"): stands for the sections of an ini file that the
// definition does not declare; they are added after it when it is created.
class CCfgWildcardSection : public CCfgNode {
 public:
  CCfgWildcardSection() { flags |= CFG_HIDDEN; }
  CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) override;
  void CopyAttributes(const CCfgNode &tmpl) override;
  void SetComment(const std::string &text) override;
  void SetHelpUrl(const std::string &text) override;
  std::optional<std::string> GetTemplate() const override { return template_; }
  bool SetTemplate(const std::string &name) override;
  bool ListEntries(CCfgNode *section) override;

 private:
  // The sections that follow the wildcard in its list.
  std::vector<CCfgNode *> following() const;
  std::optional<std::string> template_;
};

class CCfgPromptNode : public CCfgNode {
 public:
  bool IsPromptEntry() const override { return true; }
  std::optional<std::string> GetPrompt() const override { return prompt_; }
  bool SetPrompt(const std::string &prompt) override {
    prompt_ = prompt;
    return true;
  }
  void CopyAttributes(const CCfgNode &tmpl) override;

 protected:
  CCfgPromptNode() = default;
  // The caption and label of the dialog this entry opens.
  std::string DialogCaption() const;
  std::string DialogLabel() const;

 private:
  std::optional<std::string> prompt_;
};

// An entry that creates sections from its template.
class CCfgNewSection : public CCfgPromptNode {
 public:
  CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) override;
  void CopyAttributes(const CCfgNode &tmpl) override;
  int ClosedIcon() const override { return 5; }
  int OpenIcon() const override { return 6; }
  std::optional<std::string> GetTemplate() const override { return template_; }
  bool SetTemplate(const std::string &name) override;
  bool Activate(CfgView *view) override;

 private:
  std::optional<std::string> template_;
};

// An entry that creates items in its file.
class CCfgNewItem : public CCfgPromptNode {
 public:
  CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) override;
  int ClosedIcon() const override { return 4; }
  int OpenIcon() const override { return 4; }
  bool Activate(CfgView *view) override;
};

class CCfgFileSection : public CCfgNode {
 public:
  int ClosedIcon() const override { return 1; }
  int OpenIcon() const override { return 2; }
  std::optional<std::string> GetFileName() const override { return file_; }
  // Replaces every <name> by the installation folder whose name begins with
  // it (lib, bin, lbin, dll, terminal, terminfo, tmp, etc, win, winsys).
  bool SetFileName(const std::string &name) override;
  void CopyAttributes(const CCfgNode &tmpl) override;
  bool WriteValue(CCfgNode &item, std::optional<std::string> value) override;

 protected:
  CCfgFileSection() = default;
  // Sets or removes item's entry in the file.
  virtual bool WriteEntry(CCfgNode &item, const std::optional<std::string> &value) = 0;
  std::optional<std::string> file_;
  bool list_pending_ = false;
};

class CCfgIniFile : public CCfgFileSection {
 public:
  CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) override;
  CCfgNode *CreateItem(CCfgNodeList &list, const std::string &name, bool append) override;
  std::optional<std::string> ReadValue(CCfgNode &item) override;
  bool RemoveSection(CCfgNode &section) override;
  void LoadSections(CCfgNode &wildcard) override;
  bool ListEntries(CCfgNode *section) override;

 protected:
  bool WriteEntry(CCfgNode &item, const std::optional<std::string> &value) override;
};

class CCfgKeywordFile : public CCfgFileSection {
 public:
  CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) override;
  CCfgNode *CreateItem(CCfgNodeList &list, const std::string &name, bool append) override;
  bool SetFileName(const std::string &name) override;
  std::optional<std::string> ReadValue(CCfgNode &item) override;
  bool ListEntries(CCfgNode *section) override;

 protected:
  bool WriteEntry(CCfgNode &item, const std::optional<std::string> &value) override;
};

class CCfgValueItem : public CCfgNode {
 public:
  bool IsValueItem() const override { return true; }
  int ClosedIcon() const override { return 3; }
  int OpenIcon() const override { return 3; }
  std::optional<std::string> GetValue() override;
  bool SetValue(const std::optional<std::string> &value) override;
  std::optional<std::string> GetDefault() const override { return default_; }
  bool SetDefault(const std::string &value) override {
    default_ = value;
    return true;
  }
  void CopyAttributes(const CCfgNode &tmpl) override;

 protected:
  CCfgValueItem() = default;

 private:
  std::optional<std::string> default_;
};

class CCfgStringItem : public CCfgValueItem {
 public:
  CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) override;
};

class CCfgIntegerItem : public CCfgValueItem {
 public:
  CCfgNode *Create(CCfgNodeList &list, const std::optional<std::string> &name, bool append) override;
  // Only a whole decimal number of 32 bits (leading blanks allowed; "" is 0),
  // written without the blanks.
  bool SetValue(const std::optional<std::string> &value) override;
};

// The whole decimal number text holds, in the range of a 32-bit signed
// integer, with nothing but leading white space around it; "" is 0.
std::optional<int32_t> cfg_parse_int32(const std::string &text);

// Releases node: its row leaves the view, it leaves its list and is deleted.
void cfg_release_node(CCfgNode *node);

// Copies the children of tmpl marked CFG_COPIED to the end of node's
// children (one level).
void cfg_copy_marked_children(const CCfgNode &tmpl, CCfgNode &node);

// The document: the definition's tree.
class CZdCfgDoc {
 public:
  CZdCfgDoc();
  ~CZdCfgDoc();

  // Loads <lib>/zandcfg.cfg.  False when the lib folder is unknown (after an
  // error box), the file cannot be read, or on a syntax error (after the
  // error box naming the file and the line).
  bool OnNewDocument();
  // Loads the definition file at path (the tree is released first).
  bool LoadDefinition(const std::string &path);
  // The same over the text of a definition file; the line of a syntax error
  // goes to *error_line (no box is shown).
  bool LoadDefinitionText(const std::string &text, int *error_line);

  CCfgNodeList root{nullptr};
};
