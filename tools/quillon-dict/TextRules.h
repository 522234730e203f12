// The rules a translation must keep where the program uses it, and the
// language names the tool accepts and writes.
#pragma once

#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/UString.h"

namespace quillon::dict {

// Accelerators: single '&' marks; "&&" is a literal ampersand.
int AcceleratorCount(StringView s);
// Format placeholders in order: %[index:][-][width][.precision]type; "%%" is none.
std::vector<String> Placeholders(StringView s);
// Why a translation would break where the program uses it: a placeholder
// Format cannot fill (or a '%' that starts none, in a text with
// placeholders), or a caption that loses or gains an accelerator (a text
// without one may hold a literal '&'). Empty when it keeps both.
std::vector<std::string> Mismatches(StringView native, StringView translation);

// A language name the user gave that cannot be one.
class LanguageError : public Exception {
public:
  using Exception::Exception;
};

// Whether the program ever shows `language` (it chooses by the system's
// default language between a fixed few).
bool Shows(StringView language);
// A language name as the dictionary writes it, an element name of letters,
// digits and hyphens beginning with a letter ("pt-PT"); gettext writes the
// same name "pt_PT". Empty when the text is not one.
String LanguageName(StringView given);
// The column a command works on. A column the file already has is taken as
// it is written, so dictionaries made before names were checked still serve.
// `column`: the command reads or writes the column itself, which "Native"
// (the native texts) is not. Raises LanguageError.
String ChosenLanguage(const std::vector<String>& inFile, const String& given, bool column);
// Whether a .po's Language header names `language`: the same name, or just
// its language without the region ("pt" for pt-PT); a code set and a
// modifier are left out ("pt_PT.UTF-8", "pt_PT@euro"), but a script modifier
// must meet the script ("sr@latin" is sr-Latn-RS, not sr-RS).
bool SameLanguage(StringView header, StringView language);
// "pt-PT" is "pt_PT" for gettext.
String PoLanguage(const String& language);

// The note for a text the program puts into another text (a translator sees
// it alone), or null.
const char* PieceNote(StringView text);

} // namespace quillon::dict
