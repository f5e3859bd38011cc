// The help dialog: the program's own dialog named Help, with a HelpText
// named Text and push buttons, run on a topic of the help file.
#include "dlg/help.h"

#include "dlg/object.h"

namespace {

int set_rule(const char *spec, int32_t rule) { return dm_set(spec, DialogValue::integer(rule)); }

}  // namespace

int dm_help(const char *tag) {
  if (dm_in_callback()) return DS_FAILURE;
  int rc = set_rule("Help.Text.rule", 0);
  if (rc == DS_OK) rc = set_rule("Help.Close.rule", 1);
  if (rc == DS_OK) rc = set_rule("Help.Return.rule", 2);
  if (rc != DS_OK) return rc;
  for (const char *optional : {"Help.Next.rule", "Help.Prev.rule"}) {
    rc = set_rule(optional, optional[5] == 'N' ? 3 : 4);
    if (rc != DS_OK && rc != DS_PATH) return rc;
  }
  return dm_set("Help.Text.topic", DialogValue::string(tag ? tag : ""));
}

int help_for(DialogObject *o) {
  for (; o; o = o->parent)
    if (!o->help.empty()) {
      std::string tag = o->help;
      return dm_help(tag.c_str());
    }
  return DS_NO_TAG;
}
