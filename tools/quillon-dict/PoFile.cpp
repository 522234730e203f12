#include "PoFile.h"

#include <cctype>
#include <map>
#include <tuple>
#include <utility>

#include "core/Exceptions.h"

namespace quillon::dict {

namespace {

// What gettext skips between the words of a line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Appends the text as one literal on one line. The loop variable is unsigned so that UTF-8 bytes
// from 0x80 up do not compare as negative, and they pass through unescaped.
void Quoted(const std::string& utf8, std::string& out) {
  out += '"';
  for (unsigned char c : utf8) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '"': out += "\\\""; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    case '\r': out += "\\r"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        // Three digits in every case, so that a digit following in the text is not read as part of
        // the escape: 0x1B gives \033 and 0x7F gives \177.
        const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
        out += octal;
      } else {
        out.push_back(char(c));
      }
    }
  }
  out += '"';
}

// `keyword "text"`; a text with inner line breaks starts with "" and goes on
// with one line per piece, each ending after its "\n".
void Field(const std::string& prefix, const char* keyword, StringView text, std::string& out) {
  const std::string utf8 = ToUtf8(text);
  std::vector<std::string> pieces;
  size_t start = 0;
  // A break at the very end starts no new piece: "a\n" stays one piece and is written on the
  // keyword's line, while "a\nb\n" gives "a\n" and "b\n".
  for (size_t i = 0; i < utf8.size(); ++i)
    if (utf8[i] == '\n' && i + 1 < utf8.size()) pieces.push_back(utf8.substr(start, i + 1 - start)), start = i + 1;
  pieces.push_back(utf8.substr(start));
  out += prefix + keyword + " ";
  if (pieces.size() > 1) {
    out += "\"\"\n";
    for (const auto& p : pieces) {
      out += prefix;
      Quoted(p, out);
      out += "\n";
    }
  } else {
    Quoted(pieces[0], out);
    out += "\n";
  }
}

class Parser {
public:
  Parser(const std::string& bytes, const std::string& name) : name_(name) {
    size_t start = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    // The comparison includes the end, so input ending in a line break gets one more, empty line,
    // and empty input still has one line to report errors at.
    while (start <= bytes.size()) {
      size_t end = bytes.find('\n', start);
      if (end == bytes.npos) end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      start = end + 1;
    }
  }

  PoFile Parse() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      line_ = int(i) + 1;
      std::string_view l = lines_[i];
      // A text file holds none; gettext would cut the line there without a word.
      if (l.find('\0') != l.npos) Fail("a NUL character in the file");
      // gettext joins such a line to the next wherever it is, even in a comment.
      if (!l.empty() && l.back() == '\\') Fail("a line ending in a backslash");
      // The file is UTF-8 throughout, its comments too.
      if (ToUtf8(FromUtf8(l)) != l) Fail("the line is not valid UTF-8");
      ReadLine(l);
    }
    // The last message has nothing after it to close it, so it is flushed here.
    line_ = int(lines_.size());
    Flush();
    if (previous_ != PreviousOf::None) Fail("a previous text (#|) without a message after it");
    return std::move(out_);
  }

private:
  // A line, or what follows a "#~" on one: gettext reads a '#' there as it
  // would at the start of a line.
  void ReadLine(std::string_view l) {
    while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
    bool obsolete = false;
    if (l.size() >= 2 && l[0] == '#' && l[1] == '~') {
      if (l.size() >= 3 && l[2] == '|') { // previous text of an obsolete message
        Previous(l.substr(3), true);
        return;
      }
      obsolete = true;
      l.remove_prefix(2);
      while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
      if (l.empty()) return;
      // "#~ #|" is read by gettext as "#~|": a previous text of an obsolete message.
      if (l.size() >= 2 && l[0] == '#' && l[1] == '|') {
        Previous(l.substr(2), true);
        return;
      }
      if (l[0] == '#') return ReadLine(l);
    } else if (!l.empty() && l[0] == '#') {
      Comment(l);
      return;
    }
    if (l.empty()) return;
    if (l[0] == '"') {
      if (!field_) Fail("a string without a keyword before it");
      if (obsolete != cur_.obsolete) Fail("an obsolete (#~) line continues a message that is not obsolete");
      *field_ += String_(l);
      return;
    }
    Keyword(l, obsolete);
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(FromUtf8(name_ + ":" + std::to_string(line_) + ": " + what));
  }

  // A comment after a msgstr belongs to the next message. Flush must run before anything is
  // stored, because it clears the waiting flags and references. Translator comments and "#." notes
  // are checked for their place but not kept.
  void Comment(std::string_view l) {
    if (l.size() >= 2 && l[1] == '|') return Previous(l.substr(2), false);
    if (has_str_) Flush();
    if (started_) Fail("a comment inside a message");
    if (previous_ != PreviousOf::None) Fail("a comment between a previous text (#|) and its message");
    if (l.size() >= 2 && (l[1] == ',' || l[1] == '!')) { // gettext reads "#!" as flags too
      // Flags are words between commas and blanks: "no-fuzzy" is not "fuzzy".
      // As in gettext (and so msgfmt), the last flag line decides.
      fuzzy_ = false;
      for (size_t i = 2; i < l.size();) {
        while (i < l.size() && (l[i] == ',' || IsBlank(l[i]))) ++i;
        const size_t start = i;
        while (i < l.size() && l[i] != ',' && !IsBlank(l[i])) ++i;
        if (l.substr(start, i - start) == "fuzzy") fuzzy_ = true;
      }
    } else if (l.size() >= 2 && l[1] == ':') {
      std::string_view r = l.substr(2);
      while (!r.empty() && r.front() == ' ') r.remove_prefix(1);
      // The rest of the line is kept as one string, even when it names several places.
      references_.emplace_back(r);
    }
  }

  // "#|" lines: the texts a message had before msgmerge matched it to a new
  // one. Only a hint for the translator, but gettext refuses the file when
  // they are malformed, and so does this reader.
  void Previous(std::string_view l, bool obsolete) {
    while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
    if (l.empty()) return; // nothing: a message's strings may go on after it
    if (has_str_) Flush();
    if (started_) Fail("a comment inside a message");
    if (l.front() == '#') Fail("a comment inside a previous text (#|)");
    // They belong to the message that follows, obsolete or not as they are.
    previous_ = obsolete ? PreviousOf::Obsolete : PreviousOf::Current;
    if (l.front() != '"') {
      size_t word = 0;
      while (word < l.size() && !IsBlank(l[word]) && l[word] != '"' && l[word] != '#') ++word;
      const std::string_view keyword = l.substr(0, word);
      if (keyword != "msgctxt" && keyword != "msgid" && keyword != "msgid_plural")
        Fail("unknown keyword \"" + std::string(keyword) + "\" in a previous text (#|)");
      // msgctxt, msgid, msgid_plural: each once, in this order.
      const int stage = keyword == "msgctxt" ? 1 : keyword == "msgid" ? 2 : 3;
      if (stage <= previousStage_ || (stage == 3 && previousStage_ != 2)) Fail("previous texts (#|) out of order");
      previousStage_ = stage;
      l.remove_prefix(word);
      while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
      if (l.empty() || l.front() != '"') Fail(std::string(keyword) + " without a string");
    } else if (previousStage_ == 0) {
      Fail("a string without a keyword before it");
    }
    // Only a hint, but gettext refuses EOT in these texts as in the message's.
    if (String_(l).find('\x04') != std::string::npos) Fail("a text holding the character EOT (\\004)");
  }

  // Checks the order msgctxt (optional), msgid, msgstr and points field_ at the buffer that this
  // string and any continuation lines go to. The word also ends at a quote, so a keyword needs no
  // blank before its string.
  void Keyword(std::string_view l, bool obsolete) {
    size_t word = 0;
    while (word < l.size() && !IsBlank(l[word]) && l[word] != '"' && l[word] != '#') ++word;
    const std::string_view keyword = l.substr(0, word);
    std::string_view rest = l.substr(word);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (keyword == "msgid_plural" || keyword.substr(0, 7) == "msgstr[")
      Fail("plural forms are not supported: the dictionary has one text per language");
    if (keyword != "msgctxt" && keyword != "msgid" && keyword != "msgstr")
      Fail("unknown keyword \"" + std::string(keyword) + "\"");
    if (rest.empty() || rest.front() != '"') Fail(std::string(keyword) + " without a string");
    if (keyword == "msgctxt" || keyword == "msgid") {
      // The finished message has to be stored first, since Start overwrites cur_ and the text
      // buffers.
      if (has_str_) Flush();
      if (!started_) Start(obsolete);
      if (obsolete != cur_.obsolete) Fail("a message mixes obsolete (#~) and current lines");
      if (keyword == "msgctxt") {
        if (cur_.hasContext || has_id_) Fail("msgctxt in the wrong place");
        cur_.hasContext = true;
        field_ = &ctxt_;
      } else {
        if (has_id_) Fail("msgid follows a msgid without its msgstr");
        has_id_ = true;
        field_ = &id_;
      }
    } else {
      if (!has_id_ || has_str_) Fail("msgstr without a msgid before it");
      if (obsolete != cur_.obsolete) Fail("a message mixes obsolete (#~) and current lines");
      has_str_ = true;
      field_ = &str_;
    }
    *field_ += String_(rest);
  }

  // Opens a message at its first keyword and hands it the flags and references gathered so far.
  // Waiting previous texts must match it in being obsolete or not, and are then forgotten.
  void Start(bool obsolete) {
    if (previous_ != PreviousOf::None && (previous_ == PreviousOf::Obsolete) != obsolete)
      Fail(obsolete ? "an obsolete message after a previous text (#|) of a current one"
                    : "a message after a previous text (#~|) of an obsolete one");
    if (previousStage_ == 1) Fail("a previous context (#| msgctxt) without its text");
    previous_ = PreviousOf::None;
    previousStage_ = 0;
    started_ = true;
    cur_ = PoMessage();
    cur_.obsolete = obsolete;
    cur_.line = line_;
    cur_.fuzzy = fuzzy_;
    cur_.references = std::move(references_);
    ctxt_.clear(), id_.clear(), str_.clear();
  }

  // Checks, decodes and stores the open message, then resets the state for the next one. Callers
  // other than Parse come here only once a msgstr was read, so the branch without an open message
  // serves the end of the input, where leftover flags and references are dropped.
  void Flush() {
    if (!started_) {
      fuzzy_ = false;
      references_.clear();
      return;
    }
    if (!has_str_) {
      // By now line_ has moved on to the line that caused the flush, so it is set back to where
      // the message starts.
      line_ = cur_.line;
      Fail(cur_.hasContext && !has_id_ ? "msgctxt without a msgid" : "msgid without a msgstr");
    }
    // The compiled catalogue joins context and id with EOT: gettext refuses it in any text.
    if ((ctxt_ + id_ + str_).find('\x04') != std::string::npos) {
      line_ = cur_.line;
      Fail("a text holding the character EOT (\\004)");
    }
    // Decoding waits until the text is complete, because escapes can spell out single bytes:
    // "\303\251" is one character, while "\303" alone is refused.
    cur_.context = Decode(ctxt_, cur_.line);
    cur_.id = Decode(id_, cur_.line);
    cur_.str = Decode(str_, cur_.line);
    // Like gettext, one message per context and id in the whole file: the
    // header and the obsolete messages count too.
    auto [first, once] = seenAll_.emplace(std::make_tuple(cur_.hasContext, cur_.context, cur_.id), cur_.line);
    if (!cur_.obsolete) {
      // Only an empty id without a context is the header. An empty id with a msgctxt, even an
      // empty one, is an ordinary message.
      if (cur_.id.empty() && !cur_.hasContext) {
        if (seen_header_) Fail("a second header entry (msgid \"\")");
        seen_header_ = true;
        out_.header = cur_.str;
        CheckCharset(cur_.str, cur_.line);
      } else {
        // The dictionary knows no difference between an empty context and none.
        auto [at, fresh] = seen_.emplace(std::make_pair(cur_.context, cur_.id), Seen{cur_.line, cur_.hasContext});
        if (!fresh) {
          line_ = cur_.line;
          if (at->second.hasContext != cur_.hasContext)
            Fail("the same message as line " + std::to_string(at->second.line) +
                 ": an empty context and none are the same in the dictionary");
          Fail("duplicate message (first at line " + std::to_string(at->second.line) + ")");
        }
      }
    }
    // Two current messages that clash were reported above in more detail. What reaches this is a
    // clash where at least one of the two is obsolete.
    if (!once) {
      line_ = cur_.line;
      Fail(std::string(cur_.obsolete ? "duplicate obsolete message" : "duplicate message") + " (first at line " +
           std::to_string(first->second) + ")");
    }
    // Obsolete messages are left out.
    if (!cur_.obsolete && !(cur_.id.empty() && !cur_.hasContext)) out_.messages.push_back(std::move(cur_));
    started_ = has_id_ = has_str_ = fuzzy_ = false;
    field_ = nullptr;
    references_.clear();
  }

  // A string literal and nothing after it; escapes as C writes them.
  std::string String_(std::string_view s) const {
    std::string out;
    size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] != '\\') {
        out.push_back(s[i]);
        continue;
      }
      if (++i >= s.size()) Fail("a string continued after a backslash at the end of the line");
      const char c = s[i];
      switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\\':
      case '"': out += c; break;
      case 'x': {
        unsigned v = 0;
        size_t n = 0;
        while (i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) && n < 2) {
          const char h = s[++i];
          // Setting bit 0x20 turns an upper-case letter into lower case, so \x4F is 4 * 16 + 15 =
          // 79, the letter O.
          v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          ++n;
        }
        if (n == 0) Fail("\\x without hexadecimal digits");
        // gettext would read on and keep the low byte of a longer number.
        if (i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])))
          Fail("a \\x escape of more than two digits");
        out.push_back(char(v));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = unsigned(c - '0');
          // Takes at most three digits, so "\1234" is \123 (83, the letter S) followed by the
          // digit 4. "\400" is 256, whose low byte is 0, and is refused below as a NUL.
          for (int n = 1; n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++n)
            v = v * 8 + unsigned(s[++i] - '0');
          out.push_back(char(v & 0xFF));
        } else {
          Fail(std::string("unknown escape \\") + c);
        }
      }
    }
    if (i >= s.size()) Fail("a string without its closing quote");
    // gettext would cut the text there without a word; the dictionary cannot hold one.
    if (out.find('\0') != std::string::npos) Fail("a NUL character in a text");
    for (size_t j = i + 1; j < s.size(); ++j)
      if (!IsBlank(s[j])) Fail("text after the closing quote");
    return out;
  }

  // Tests validity by converting there and back: bytes that do not come back the same were not
  // valid UTF-8. The line is passed in so that the error names the start of the message.
  String Decode(const std::string& utf8, int line) {
    String text = FromUtf8(utf8);
    if (ToUtf8(text) != utf8) {
      line_ = line;
      Fail("the text is not valid UTF-8");
    }
    return text;
  }

  void CheckCharset(const String& header, int line) {
    const std::string h = ToUtf8(header);
    const size_t at = h.find("charset=");
    // A header that names no charset is accepted, as the bytes are checked as UTF-8 anyway.
    if (at == h.npos) return;
    size_t end = at + 8;
    while (end < h.size() && h[end] != '\n' && h[end] != ' ' && h[end] != ';') ++end;
    const String charset = UpperCaseAscii(FromUtf8(h.substr(at + 8, end - at - 8)));
    // ASCII is a subset of UTF-8, and CHARSET is the placeholder that xgettext leaves in a new
    // template.
    if (charset != u"UTF-8" && charset != u"UTF8" && charset != u"ASCII" && charset != u"US-ASCII" &&
        charset != u"CHARSET") {
      line_ = line;
      Fail("charset " + ToUtf8(charset) + " is not supported; convert the file with msgconv --to-code=UTF-8");
    }
  }

  std::string name_;
  std::vector<std::string> lines_;
  int line_ = 0;
  PoFile out_;
  PoMessage cur_;
  // Undecoded bytes of the open message, joined from all its string lines. field_ points at one of
  // the three, or is null when no string may follow.
  std::string ctxt_, id_, str_;
  std::string* field_ = nullptr;
  // The first three are set in this order within a message: has_str_ implies has_id_, which
  // implies started_. fuzzy_ belongs to the message still to come.
  bool started_ = false, has_id_ = false, has_str_ = false, fuzzy_ = false, seen_header_ = false;
  std::vector<std::string> references_;
  enum class PreviousOf { None, Current, Obsolete } previous_ = PreviousOf::None;
  int previousStage_ = 0; // the last previous-text keyword: 1 msgctxt, 2 msgid, 3 msgid_plural
  struct Seen {
    int line;
    bool hasContext;
  };
  // Current messages only, with an absent context counted as an empty one. seenAll_ also holds the
  // header and obsolete messages and keeps the two kinds of context apart.
  std::map<std::pair<String, String>, Seen> seen_;
  std::map<std::tuple<bool, String, String>, int> seenAll_;
};

} // namespace

// Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays and is later
// written as \r.
String ToPoText(StringView text) {
  String out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

String FromPoText(StringView text) {
  String out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u"\r\n";
      // Skips the LF of a CR LF pair, which would otherwise give a second line break.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (text[i] == u'\n') {
      out += u"\r\n";
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The header entry comes first even when it is empty, with one literal for each of its lines.
// Notes, references and flags go out unescaped, so each must fit on a single line.
std::string WritePo(const PoFile& po) {
  std::string out;
  out += "msgid \"\"\nmsgstr \"\"\n";
  const std::string header = ToUtf8(po.header);
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find('\n', start);
    end = end == header.npos ? header.size() : end + 1;
    Quoted(header.substr(start, end - start), out);
    out += "\n";
    start = end;
  }
  for (const auto& m : po.messages) {
    out += "\n";
    for (const auto& n : m.notes) out += "#. " + n + "\n";
    for (const auto& r : m.references) out += "#: " + r + "\n";
    std::string flags = m.fuzzy ? "fuzzy" : "";
    for (const auto& f : m.flags) flags += (flags.empty() ? "" : ", ") + f;
    if (!flags.empty()) out += "#, " + flags + "\n";
    const std::string prefix = m.obsolete ? "#~ " : "";
    // Decided by hasContext and not by the text, so that an empty context is still written as
    // msgctxt "".
    if (m.hasContext) Field(prefix, "msgctxt", m.context, out);
    Field(prefix, "msgid", m.id, out);
    Field(prefix, "msgstr", m.str, out);
  }
  return out;
}

String PoFile::HeaderField(std::string_view name) const {
  const std::string h = ToUtf8(header);
  for (size_t start = 0; start < h.size();) {
    size_t end = h.find('\n', start);
    if (end == h.npos) end = h.size();
    const std::string_view line = std::string_view(h).substr(start, end - start);
    start = end + 1;
    // The colon must follow the name directly, so "Language" does not match a "Language-Team:"
    // line. Letter case counts, and the first matching line wins even when its value is empty.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    return FromUtf8(value);
  }
  return String();
}

// The name is used only as the start of error messages; no file is opened here.
PoFile ParsePo(const std::string& bytes, const std::string& name) { return Parser(bytes, name).Parse(); }

} // namespace quillon::dict
