// Database schemas of the server: the model compiled from a schema file
// (NAME.zds), its layout digest and the schema object sent at open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zdb {

// Limits of one schema.
inline constexpr int kMaxSets = 199;
inline constexpr int kMaxItems = 1024;
inline constexpr int kMaxIndexItems = 255;
inline constexpr int kMaxLinks = 16;
inline constexpr int kMaxPaths = 16;
inline constexpr int kMaxComponents = 8;
inline constexpr int32_t kMaxRecord = 32767;
inline constexpr int kClasses = 32;
inline constexpr uint32_t kSchemaVersion = 0x600;

struct Item {
  std::string name;
  char type = 0;         // B D I L S X
  int32_t count = 1;     // elements
  int32_t size = 0;      // bytes per element
  int line = 0;
};

struct Component {
  int item = 0;          // 0-based item index
  int32_t length = 0;    // bytes of the key
};

struct IndexItem {
  std::string name;
  std::vector<Component> comps;
  int32_t key_length = 0;
  int line = 0;
};

// A path joins a detail set to a master: the search item is the detail's
// field at `pos`, which is also the master's key item.
struct Path {
  int set = 0;           // the related set (0-based)
  int pos = 0;           // the search item's position in the detail's fields
};

struct Set {
  std::string name;
  char type = 0;                 // M A D
  std::vector<int> items;        // fields in record order (0-based items)
  std::vector<int32_t> offsets;  // byte offset of each field
  int32_t reclen = 0;
  std::vector<Path> paths;       // a detail's paths to its masters, a master's to its details
  std::vector<int> links;        // linked index items (0-based)
  uint32_t read = 0;             // classes that may read (bit per class)
  uint32_t write = 0;            // classes that may write
  int line = 0;

  bool master() const { return type != 'D'; }
};

struct Schema {
  std::string file;              // the file it came from
  std::string name;              // DATABASE name
  std::string maint_word;        // crypt hash of the maintenance word
  std::string password_salt;     // the setting shared by every PASSWORD hash
  std::string passwords[kClasses];  // crypt hash per class, empty when none
  std::vector<Item> items;
  std::vector<IndexItem> iitems;
  std::vector<Set> sets;
  std::string digest;            // hex digest of the layout

  // Index (0-based) of a name, or -1.
  int item_index(const std::string &n) const;
  int iitem_index(const std::string &n) const;
  int set_index(const std::string &n) const;
  // Access flags of a class for a set: bit 0 read, bit 1 write.
  uint32_t access(int set, int cls) const;
};

// Compiles schema text; `file` names it in the messages ("FILE:LINE: text").
// On failure returns nullptr and appends the messages to `errors`.
std::shared_ptr<Schema> compile_schema(const std::string &text, const std::string &file,
                                       std::vector<std::string> &errors);

// Reads and compiles a schema file.
std::shared_ptr<Schema> load_schema(const std::string &path, std::vector<std::string> &errors);

// The schema object sent after a successful open: 32-bit words in the
// given byte order (1234 or 4321), names as they are (they are ASCII), the
// access flags of `cls` for every set (all access when cls < 0).
std::string schema_object(const Schema &s, int order, int cls);

// True for a valid name of a schema (1-16 of A-Z 0-9 -).
bool valid_schema_name(const std::string &n);

}  // namespace zdb
