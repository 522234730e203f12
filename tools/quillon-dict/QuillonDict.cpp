// quillon-dict: checks a dictionary file, looks texts up in it, lists what is
// untranslated and shows the parsed tree; keeps it in step with the program's
// texts and exchanges one language at a time with translators' .po editors.
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "Console.h"
#include "DictionaryFile.h"
#include "PoFile.h"
#include "ProgramTexts.h"
#include "TextRules.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/UnitSections.h"
#include "translate/TranslateUnit.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTransXML.h"

namespace quillon::dict {

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2, kNotTranslated = 3;

constexpr const char* kUsageText = "Usage:\n"
                                   "  quillon-dict check [--strict] FILE\n"
                                   "      one line per language: \"LANG: N entries, T translated, U untranslated\";\n"
                                   "      warnings on stderr for duplicate native+context pairs, a language element\n"
                                   "      held twice in an entry, a file that is not UTF-8, and translations whose\n"
                                   "      '&' accelerators or '%' placeholders differ from the native text;\n"
                                   "      --strict exits 1 when a translation's accelerators or placeholders differ\n"
                                   "  quillon-dict lookup FILE LANG TEXT [CONTEXT]\n"
                                   "      the translation, or TEXT unchanged (exit 0 when translated, 3 when not)\n"
                                   "  quillon-dict untranslated FILE LANG\n"
                                   "      native texts without a translation in LANG, in file order, one per line\n"
                                   "  quillon-dict xml FILE\n"
                                   "      the parsed tree as the library writes it back, to see how a file was read:\n"
                                   "      element names and texts as stored (entities decoded and not escaped again),\n"
                                   "      so a text holding '<' or '&' makes the output no longer XML\n"
                                   "  quillon-dict extract PROGRAM.exe [OUT.pot]\n"
                                   "      the texts the program translates: its string tables (\"string ID\") and its\n"
                                   "      forms (\"form FORM.COMPONENT.PROPERTY\"), one \"WHERE<tab>TEXT\" line each;\n"
                                   "      with OUT.pot, a gettext template instead (\"#:\" where, \"#,\" the format)\n"
                                   "  quillon-dict update [--check] FILE PROGRAM.exe\n"
                                   "      adds an entry with empty translations for every text of the program that\n"
                                   "      FILE lacks and reports entries the program no longer has (kept); existing\n"
                                   "      translations are not touched. --check writes nothing and exits 1 when\n"
                                   "      texts are missing\n"
                                   "  quillon-dict export FILE LANG OUT.po [PROGRAM.exe]\n"
                                   "      one language as a .po file: msgctxt the context, msgid the native text;\n"
                                   "      with PROGRAM.exe, \"#:\" where the program uses each text\n"
                                   "  quillon-dict import [--force-language] FILE LANG IN.po\n"
                                   "      the .po's translations into LANG's column (fuzzy and empty ones are left\n"
                                   "      out); messages without an entry are reported. Nothing is written when the\n"
                                   "      .po is faulty, when a translation's '&' accelerators or '%' placeholders\n"
                                   "      differ from the native text, or when its Language header names another\n"
                                   "      language (--force-language imports it into LANG all the same)\n"
                                   "LANG is a name of letters, digits and hyphens such as pt-PT (gettext's pt_PT\n"
                                   "is the same). The program shows pt-PT on a Portuguese (Portugal) system and\n"
                                   "en-GB on any other, whatever other languages the dictionary holds.\n"
                                   "Texts are UTF-8; line breaks inside texts are shown as \\r and \\n.\n"
                                   "Exit codes: 0 success, 1 a file cannot be loaded or written, or a check failed\n"
                                   "(update --check, check --strict, import's checks), 2 usage error,\n"
                                   "3 not translated.\n";

std::string Shown(StringView text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

void Line(std::string_view text) {
  WriteOut(text);
  WriteOut("\n");
}

void Warn(const std::string& text) { WriteErr("warning: " + text + "\n"); }

// What the commands that read a file without rewriting it say of one the
// program reads otherwise than it was written.
void WarnEncoding(const String& file, const std::string& problem) {
  if (!problem.empty())
    Warn(ToUtf8(file) + ": " + problem +
         "; the program reads every dictionary as UTF-8, so its texts beyond ASCII are not shown as written");
}

void WarnIfNeverShown(const String& language) {
  if (!Shows(language))
    Warn("the program shows pt-PT on a Portuguese (Portugal) system and en-GB on any other: a " + ToUtf8(language) +
         " translation is kept in the dictionary but never shown");
}

int UsageError(const std::string& what) {
  WriteErr("quillon-dict: " + what + "\n" + kUsageText);
  return kUsage;
}

// A dictionary file loaded for one language; the load's error is reported and
// turned into a result.
class Loaded {
public:
  Loaded(const String& file, const String& language) {
    d_.SetFileName(file);
    d_.SetLanguage(language);
    try {
      d_.SetActive(true);
      ok_ = d_.Active();
      if (!ok_) WriteErr("quillon-dict: " + ToUtf8(file) + ": file not found\n");
    } catch (const Exception& e) {
      WriteErr(ToUtf8(e.Message()) + "\n");
    }
  }
  explicit operator bool() const { return ok_; }
  TZebDictionary& operator*() { return d_; }
  TZebDictionary* operator->() { return &d_; }

private:
  TZebDictionary d_{nullptr};
  bool ok_ = false;
};

// The entries of the file in file order (after a successful load, so the file reads).
std::vector<TMemDictionary> EntriesInFileOrder(const String& file, const String& language) {
  TXMLNode root;
  root.XMLParseFile(file);
  const TXMLNode* dictionary = root.ChildByName(u"DICTIONARY");
  return dictionary ? ReadDictionaryEntries(*dictionary, language) : std::vector<TMemDictionary>();
}

// Language elements held more than once in one entry: the program shows one
// of them (the file's order decides which), and a rewrite refuses the file.
void WarnRepeatedLanguages(const String& file) {
  TXMLNode root;
  root.XMLParseFile(file);
  const TXMLNode* dictionary = root.ChildByName(u"DICTIONARY");
  if (!dictionary) return;
  const auto natives = ReadDictionaryEntries(*dictionary, String());
  for (size_t i = 0; i < dictionary->childs.size(); ++i) {
    const TXMLNode* trans = dictionary->childs[i]->ChildByName(u"TRANS");
    if (!trans) continue;
    std::vector<String> names, reported;
    for (const auto& language : trans->childs) {
      const String name = platform::CodePageToWide(platform::AnsiCodePage(), language->text);
      bool repeated = false;
      for (const auto& n : names) repeated = repeated || SameTextAscii(n, name);
      bool told = false;
      for (const auto& n : reported) told = told || SameTextAscii(n, name);
      names.push_back(name);
      if (!repeated || told) continue;
      reported.push_back(name);
      const auto shown = ReadDictionaryEntries(*dictionary, name);
      const String text = i < shown.size() ? shown[i].TranslatedLanguage() : String();
      Warn("entry " + std::to_string(i + 1) + " (\"" +
           Shown(i < natives.size() ? natives[i].NativeLanguage() : String()) + "\"): the language element " +
           ToUtf8(UpperCaseAscii(name)) + " is repeated; the program shows " +
           (text.empty() ? std::string("no translation") : "\"" + Shown(text) + "\"") +
           ", and the tool rewrites the file only once one is left");
    }
  }
}

int Check(const String& file, bool strict) {
  Loaded probe(file, u"Native");
  if (!probe) return kFailed;
  // Every language the file holds: the program reads a translation from any
  // entry, not only from the languages of the first one.
  const DictionaryFile whole = LoadDictionaryFile(file);
  const std::vector<String>& languages = whole.languages;
  WarnEncoding(file, whole.encodingProblem);

  // Duplicates do not depend on the language: read the entries once without one.
  std::set<std::pair<String, String>> seen, reported;
  for (const auto& e : EntriesInFileOrder(file, String())) {
    auto key = std::make_pair(e.NativeLanguage(), e.ContextTranslation());
    if (!seen.insert(key).second && reported.insert(key).second)
      Warn("duplicate entry \"" + Shown(key.first) + "\" (context \"" + Shown(key.second) + "\")");
  }
  WarnRepeatedLanguages(file);

  int mismatches = 0;
  for (const String& language : languages) {
    Loaded d(file, language);
    if (!d) return kFailed;
    int translated = 0;
    for (int i = 0; i < d->EntryCount(); ++i)
      if (!d->Entry(i).TranslatedLanguage().empty()) ++translated;
    Line(ToUtf8(Format(u"%s: %d entries, %d translated, %d untranslated",
                       {language, d->EntryCount(), translated, d->EntryCount() - translated})));
    for (const auto& e : EntriesInFileOrder(file, language)) {
      const String& native = e.NativeLanguage();
      const String& trans = e.TranslatedLanguage();
      if (trans.empty()) continue;
      const std::string where = ToUtf8(language) + ": \"" + Shown(native) + "\" -> \"" + Shown(trans) + "\": ";
      const auto problems = Mismatches(native, trans);
      for (const auto& problem : problems) Warn(where + problem);
      mismatches += !problems.empty();
    }
  }
  if (strict && mismatches) {
    WriteErr("quillon-dict: " + std::to_string(mismatches) +
             " translation(s) differ from their native text in accelerators or placeholders\n");
    return kFailed;
  }
  return kOk;
}

// The file's languages as the program lists them, or an error already reported.
bool FileLanguages(const String& file, std::vector<String>& languages) {
  Loaded probe(file, u"Native");
  if (!probe) return false;
  TStringList list;
  probe->GetLanguages(list);
  languages = list.Items();
  return true;
}

int Lookup(const String& file, const String& given, const String& text, const String& context) {
  std::vector<String> languages;
  if (!FileLanguages(file, languages)) return kFailed;
  Loaded d(file, ChosenLanguage(languages, given, false));
  if (!d) return kFailed;
  String result = text;
  const bool found = d->GetTranslated(result, context);
  Line(ToUtf8(result));
  return found ? kOk : kNotTranslated;
}

int Untranslated(const String& file, const String& given) {
  std::vector<String> languages;
  if (!FileLanguages(file, languages)) return kFailed;
  const String language = ChosenLanguage(languages, given, false);
  Loaded d(file, language);
  if (!d) return kFailed;
  for (const auto& e : EntriesInFileOrder(file, language))
    if (e.TranslatedLanguage().empty() && !e.NativeLanguage().empty()) Line(Shown(e.NativeLanguage()));
  return kOk;
}

int Xml(const String& file) {
  if (!platform::FileExists(file)) {
    WriteErr("quillon-dict: " + ToUtf8(file) + ": file not found\n");
    return kFailed;
  }
  TXMLNode root;
  try {
    root.XMLParseFile(file);
  } catch (const Exception& e) {
    WriteErr(ToUtf8(e.Message()) + "\n");
    return kFailed;
  }
  // The tree holds the file's UTF-8 bytes: written back as they are.
  for (const auto& child : root.childs) WriteOut(TXMLNode::GetAsXMLBytes(child.get()));
  return kOk;
}

// ---------------------------------------------------------------- the program's texts

std::string ReadBytes(const String& file) {
  if (!platform::FileExists(file)) throw Exception(file + u": file not found");
  std::string bytes;
  if (uint32_t code = platform::ReadFileBytes(file, bytes)) throw MakeFOpenError(file, code);
  return bytes;
}

void WriteBytes(const String& file, const std::string& bytes) {
  String kept;
  if (uint32_t code = platform::WriteFileBytes(file, bytes, kept))
    throw Exception(file + u": cannot write: " + platform::SysErrorMessage(code) +
                    (kept.empty() ? String() : u"; the new content is kept in " + kept));
}

// One text of the program with every place it is used.
struct Unique {
  String text, context;
  std::vector<std::string> where;
};

// The translatable texts, once per text and context, in the order first met.
// A text that no dictionary entry could ever match is warned about and left
// out, so that no command offers it to a translator or tries to store it.
std::vector<Unique> ProgramCatalogue(const String& program) {
  std::vector<Unique> out;
  std::map<std::pair<String, String>, size_t> at;
  for (auto& t : ReadProgramTexts(ReadBytes(program))) {
    if (!IsTranslatable(t.text)) continue;
    auto [it, fresh] = at.emplace(std::make_pair(t.context, t.text), out.size());
    if (fresh) out.push_back({t.text, t.context, {}});
    out[it->second].where.push_back(t.where);
  }
  std::vector<Unique> matchable;
  for (auto& u : out) {
    // The dictionary's reader turns every line break into CR LF, and lookups
    // narrow the text to Windows-1252 first.
    if (FromPoText(ToPoText(u.text)) != u.text)
      Warn(u.where[0] + ": \"" + Shown(u.text) +
           "\" has a line break other than CR LF: no entry can match it; left out");
    else if (ConvertToCodePage(u.text) != u.text)
      Warn(u.where[0] + ": \"" + Shown(u.text) +
           "\" has characters outside Windows-1252: no entry can match it; left out");
    else matchable.push_back(std::move(u));
  }
  return matchable;
}

// What a translator's editor and msgfmt -c need beside the texts: the notes,
// where the program uses the text ("string:1000", one word each) and the
// format the program fills it with. The program formats in the Object Pascal
// way (%s, %d, %-10s), which gettext checks as object-pascal-format.
void Describe(PoMessage& m, StringView text, const std::vector<std::string>& where) {
  if (const char* note = PieceNote(text)) m.notes.push_back(note);
  for (std::string r : where) {
    for (auto& c : r)
      if (c == ' ') c = ':';
    m.references.push_back(std::move(r));
  }
  if (!Placeholders(text).empty()) m.flags.push_back("object-pascal-format");
}

int Extract(const String& program, const String& pot) {
  const auto catalogue = ProgramCatalogue(program);
  if (pot.empty()) {
    for (const auto& u : catalogue)
      for (const auto& w : u.where) Line(w + "\t" + Shown(u.text) + (u.context.empty() ? "" : "\t" + Shown(u.context)));
    return kOk;
  }
  PoFile po;
  po.header =
      u"Project-Id-Version: Quillon\nPO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\n"
      u"Last-Translator: FULL NAME <EMAIL@ADDRESS>\nLanguage-Team: LANGUAGE <LL@li.org>\n"
      u"Language: \nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
  for (const auto& u : catalogue) {
    PoMessage m;
    m.hasContext = !u.context.empty();
    m.context = ToPoText(u.context);
    m.id = ToPoText(u.text);
    Describe(m, u.text, u.where);
    po.messages.push_back(std::move(m));
  }
  WriteBytes(pot, WritePo(po));
  return kOk;
}

int Update(const String& file, const String& program, bool check) {
  const auto catalogue = ProgramCatalogue(program);
  DictionaryFile d = LoadDictionaryFile(file);
  std::set<std::pair<String, String>> inProgram;
  for (const auto& u : catalogue) inProgram.emplace(u.context, u.text);

  std::vector<const Unique*> added;
  for (const auto& u : catalogue)
    if (!d.Find(u.text, u.context)) added.push_back(&u);
  if (!check && !added.empty()) {
    for (const Unique* u : added) d.entries.push_back({u->text, u->context, std::vector<String>(d.languages.size())});
    SaveDictionaryFile(file, d);
  }
  int obsolete = 0;
  for (const auto& e : d.entries) {
    if (e.native.empty() || inProgram.count({e.context, e.native})) continue;
    ++obsolete;
    Line("obsolete (kept): \"" + Shown(e.native) + "\"" +
         (e.context.empty() ? "" : " context \"" + Shown(e.context) + "\""));
  }
  for (const Unique* u : added)
    Line("new: \"" + Shown(u->text) + "\"" + (u->context.empty() ? "" : " context \"" + Shown(u->context) + "\"") +
         " (" + u->where[0] + ")");
  Line(std::to_string(added.size()) + " new, " + std::to_string(obsolete) + " obsolete (kept), " +
       std::to_string(catalogue.size() - added.size()) + " in step");
  if (check) {
    if (added.empty()) return kOk;
    WriteErr("quillon-dict: " + ToUtf8(file) + " lacks " + std::to_string(added.size()) + " text(s) of " +
             ToUtf8(program) + "; add them with: quillon-dict update " + ToUtf8(file) + " " + ToUtf8(program) + "\n");
    return kFailed;
  }
  return kOk;
}

// "2026-12-16 08:30+0000": msgfmt -c wants the revision date of a translation.
String RevisionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (const std::tm* t = std::gmtime(&now)) utc = *t;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
  return FromUtf8(text);
}

// What the program shows for a key held more than once in the file: which of
// the copies answers depends on the binary search and on which copies are
// translated, so the library itself is asked.
class ProgramAnswers {
public:
  ProgramAnswers(const String& file, const String& language) : file_(file), language_(language) {}
  // The translation the program gives, or empty.
  String Of(const String& native, const String& context) {
    if (!loaded_) {
      loaded_ = std::make_unique<Loaded>(file_, language_);
      if (!*loaded_) throw Exception(file_ + u": cannot be loaded for " + language_);
    }
    String text = native;
    return (**loaded_).GetTranslated(text, context) ? text : String();
  }

private:
  String file_, language_;
  std::unique_ptr<Loaded> loaded_;
};

std::string Key(const DictionaryEntry& e) {
  return "\"" + Shown(e.native) + "\"" + (e.context.empty() ? "" : " (context \"" + Shown(e.context) + "\")");
}

int Export(const String& file, const String& given, const String& out, const String& program) {
  DictionaryFile d = LoadDictionaryFile(file);
  const String language = ChosenLanguage(d.languages, given, true);
  const int column = d.LanguageIndex(language);
  if (column < 0) Warn(ToUtf8(language) + " is not in " + ToUtf8(file) + ": every translation is empty");
  WarnIfNeverShown(language);
  WarnEncoding(file, d.encodingProblem);
  std::map<std::pair<String, String>, std::vector<std::string>> where;
  if (!program.empty())
    for (auto& u : ProgramCatalogue(program)) where[{u.context, u.text}] = std::move(u.where);
  ProgramAnswers answers(file, language);
  PoFile po;
  po.header = u"Project-Id-Version: Quillon\nPO-Revision-Date: " + RevisionDate() +
              u"\nLast-Translator: quillon-dict export\nLanguage-Team: Quillon " + PoLanguage(language) +
              u"\nLanguage: " + PoLanguage(language) +
              u"\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
  std::set<std::pair<String, String>> seen;
  for (const auto& e : d.entries) {
    if (e.native.empty()) {
      Warn("an entry without a native text is left out");
      continue;
    }
    if (!seen.emplace(e.context, e.native).second) continue;
    String translation = column < 0 ? String() : e.translations[size_t(column)];
    const size_t copies = d.FindAll(e.native, e.context).size();
    if (copies > 1 && column >= 0) {
      translation = answers.Of(e.native, e.context);
      Warn("duplicate entry " + Key(e) + ": " + std::to_string(copies) +
           " copies in the file; exported once, with the translation the program shows");
    }
    PoMessage m;
    m.hasContext = !e.context.empty();
    m.context = ToPoText(e.context);
    m.id = ToPoText(e.native);
    m.str = ToPoText(translation);
    const auto used = where.find({e.context, e.native});
    Describe(m, e.native, used == where.end() ? std::vector<std::string>() : used->second);
    po.messages.push_back(std::move(m));
  }
  WriteBytes(out, WritePo(po));
  return kOk;
}

int Import(const String& file, const String& given, const String& in, bool forceLanguage) {
  const PoFile po = ParsePo(ReadBytes(in), ToUtf8(in));
  DictionaryFile d = LoadDictionaryFile(file);
  const String language = ChosenLanguage(d.languages, given, true);
  // A .po written for another language would overwrite this one's column.
  const String poLanguage = po.HeaderField("Language");
  if (poLanguage.empty()) {
    Warn(ToUtf8(in) + " names no language (its Language header is empty or missing): imported into " +
         ToUtf8(language) + " as asked");
  } else if (!SameLanguage(poLanguage, language)) {
    if (!forceLanguage) {
      WriteErr("quillon-dict: " + ToUtf8(in) + " is for \"" + ToUtf8(poLanguage) + "\" (its Language header), not " +
               ToUtf8(language) + ": nothing imported; name its language, or give --force-language to import it into " +
               ToUtf8(language) + "\n");
      return kFailed;
    }
    Warn(ToUtf8(in) + " is for \"" + ToUtf8(poLanguage) + "\"; imported into " + ToUtf8(language) +
         " as asked (--force-language)");
  }
  WarnIfNeverShown(language);
  const bool known = d.LanguageIndex(language) >= 0;
  const size_t column = size_t(d.AddLanguage(language));
  ProgramAnswers answers(file, language);
  int changed = 0, same = 0, fuzzy = 0, empty = 0;
  std::vector<const PoMessage*> unmatched;
  std::vector<std::string> broken;
  for (const auto& m : po.messages) {
    if (m.obsolete) continue;
    const std::vector<DictionaryEntry*> copies = d.FindAll(FromPoText(m.id), FromPoText(m.context));
    if (copies.empty()) {
      unmatched.push_back(&m);
      continue;
    }
    // A fuzzy translation is a guess for a translator to confirm; an empty
    // one says nothing, so neither replaces what the dictionary holds.
    const String text = FromPoText(m.str);
    if (m.fuzzy) ++fuzzy;
    else if (text.empty()) ++empty;
    else if (const auto problems = Mismatches(copies[0]->native, text); !problems.empty()) {
      for (const auto& problem : problems)
        broken.push_back(ToUtf8(in) + ":" + std::to_string(m.line) + ": \"" + Shown(copies[0]->native) + "\" -> \"" +
                         Shown(text) + "\": " + problem);
    } else if (copies.size() == 1) {
      String& held = copies[0]->translations[column];
      if (held == text) ++same;
      else held = text, ++changed;
    } else {
      // Which copy the program answers from depends on which are translated:
      // the translation goes into every copy, so the program shows it.
      const bool shown = known && answers.Of(copies[0]->native, copies[0]->context) == text;
      Warn(ToUtf8(in) + ":" + std::to_string(m.line) + ": " + Key(*copies[0]) + " is held " +
           std::to_string(copies.size()) + " times in " + ToUtf8(file) +
           (shown ? "; the program shows this translation already" : "; the translation goes into every copy"));
      if (shown) ++same;
      else {
        for (DictionaryEntry* e : copies) e->translations[column] = text;
        ++changed;
      }
    }
  }
  if (!broken.empty()) {
    for (const auto& b : broken) WriteErr("quillon-dict: " + b + "\n");
    WriteErr("quillon-dict: the program could not show these translations as they are: nothing imported\n");
    return kFailed;
  }
  for (const PoMessage* m : unmatched)
    Warn(ToUtf8(in) + ":" + std::to_string(m->line) + ": no entry for \"" + Shown(FromPoText(m->id)) + "\"" +
         (m->context.empty() ? "" : " context \"" + Shown(m->context) + "\"") + "; not imported");
  // Written before the counts are reported: a failed write reports no change.
  if (changed) SaveDictionaryFile(file, d);
  Line(ToUtf8(UpperCaseAscii(language)) + ": " + std::to_string(changed) + " changed, " + std::to_string(same) +
       " unchanged, " + std::to_string(fuzzy) + " fuzzy and " + std::to_string(empty) + " untranslated left out, " +
       std::to_string(unmatched.size()) + " without an entry");
  return kOk;
}

} // namespace

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    WriteOut(kUsageText);
    return kOk;
  }
  // Options stand between the command and its arguments.
  std::set<std::string> options;
  size_t first = 1;
  for (; first < args.size() && args[first].compare(0, 2, "--") == 0; ++first) options.insert(args[first]);
  auto arg = [&](size_t i) { return FromUtf8(args[first + i - 1]); };
  auto wants = [&](size_t least, size_t most) { return args.size() - first >= least && args.size() - first <= most; };
  auto optional = [&](size_t i) { return args.size() - first >= i ? arg(i) : String(); };
  auto allows = [&](std::set<std::string> allowed) {
    for (const auto& o : options)
      if (!allowed.count(o)) return false;
    return true;
  };

  UnitSections units{kCoreUnit, kTranslateUnit};
  try {
    if (command == "check") {
      if (!wants(1, 1) || !allows({"--strict"})) return UsageError("check takes [--strict] FILE");
      return Check(arg(1), options.count("--strict") > 0);
    }
    if (command == "lookup") {
      if (!wants(3, 4) || !allows({})) return UsageError("lookup takes FILE LANG TEXT [CONTEXT]");
      return Lookup(arg(1), arg(2), arg(3), optional(4));
    }
    if (command == "untranslated") {
      if (!wants(2, 2) || !allows({})) return UsageError("untranslated takes FILE LANG");
      return Untranslated(arg(1), arg(2));
    }
    if (command == "xml") {
      if (!wants(1, 1) || !allows({})) return UsageError("xml takes FILE");
      return Xml(arg(1));
    }
    if (command == "extract") {
      if (!wants(1, 2) || !allows({})) return UsageError("extract takes PROGRAM.exe [OUT.pot]");
      return Extract(arg(1), optional(2));
    }
    if (command == "update") {
      if (!wants(2, 2) || !allows({"--check"})) return UsageError("update takes [--check] FILE PROGRAM.exe");
      return Update(arg(1), arg(2), options.count("--check") > 0);
    }
    if (command == "export") {
      if (!wants(3, 4) || !allows({})) return UsageError("export takes FILE LANG OUT.po [PROGRAM.exe]");
      return Export(arg(1), arg(2), arg(3), optional(4));
    }
    if (command == "import") {
      if (!wants(3, 3) || !allows({"--force-language"}))
        return UsageError("import takes [--force-language] FILE LANG IN.po");
      return Import(arg(1), arg(2), arg(3), options.count("--force-language") > 0);
    }
  } catch (const LanguageError& e) {
    WriteErr("quillon-dict: " + ToUtf8(e.Message()) + "\n");
    return kUsage;
  } catch (const Exception& e) {
    WriteErr(ToUtf8(e.Message()) + "\n");
    return kFailed;
  }
  return UsageError("unknown command \"" + command + "\"");
}

} // namespace quillon::dict
