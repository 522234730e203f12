#pragma once
// The translatable texts a Windows program carries, read from its PE file on
// any platform: the string tables (every built-in message text passes the
// dictionary when it is loaded), the FORMTEXT resources, one per form,
// which list the texts the form translator looks up, and the CORETEXT
// resource listing the core runtime's built-in texts.
#include <string>
#include <vector>

#include "core/UString.h"

namespace quillon::dict {

struct ProgramText {
  String text;
  // What the program passes as context when it looks the text up: both the
  // resource-string hook and the form translator pass none.
  String context;
  // Where the text comes from: "string 1000", "form ConfigFRM.BTNExit.Caption"
  // or "core SOSError".
  std::string where;
};

// In resource order: string tables by identifier, then the forms by name and
// each form's rows in the order written, then the core texts in the order
// written. Empty strings are left out. Raises
// Exception naming what is wrong for a file that is not a PE image or whose
// resources are damaged.
std::vector<ProgramText> ReadProgramTexts(const std::string& image);

// Whether a text is worth a dictionary entry: it holds a letter (a menu
// separator "-" or a number is not translated).
bool IsTranslatable(StringView text);

} // namespace quillon::dict
