// libFuzzer target: the .po reader against GNU gettext's own parser
// (libgettextpo). For every input both read it and find the same messages
// (context, id, translation, fuzzy flag; obsolete ones left out), or both
// refuse it. Where this reader refuses on purpose what gettext takes, the
// difference is listed below, and each entry is checked against gettext once
// at start-up, so the list cannot go stale. What the reader writes back must
// read again as the same messages, by both parsers.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gettext-po.h>
#include <unistd.h>

#include "PoFile.h"
#include "core/Exceptions.h"
#include "core/Platform.h"

using namespace quillon;
using namespace quillon::dict;

namespace {

using namespace std::string_view_literals;

// What this reader refuses on purpose although gettext takes it: the start
// of the reason it gives, and an input that shows the difference.
struct KnownDifference {
  const char* reason;
  std::string_view sample;
};
const KnownDifference kKnownDifferences[] = {
    // The dictionary holds one text per language.
    {"plural forms are not supported", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\nmsgstr[1] \"bs\"\n"},
    // Texts are UTF-8, as the dictionary is; msgconv converts other files.
    {"charset ", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"},
    {"the text is not valid UTF-8", "msgid \"a\"\nmsgstr \"\\351\"\n"},
    {"the line is not valid UTF-8", "# caf\xE9\nmsgid \"a\"\nmsgstr \"b\"\n"},
    // One domain per file: the dictionary has no place for another.
    {"unknown keyword \"domain\"", "domain \"other\"\nmsgid \"a\"\nmsgstr \"b\"\n"},
    // One string per line, after its keyword, as every gettext tool writes.
    {"text after the closing quote", "msgid \"a\" \"b\"\nmsgstr \"c\"\n"},
    {"msgid without a string", "msgid\n\"a\"\nmsgstr \"b\"\n"},
    {"msgstr without a string", "msgid \"a\"\nmsgstr\n\"b\"\n"},
    {"a line ending in a backslash", "msgid \"a\\\nb\"\nmsgstr \"c\"\n"},
    {"a line ending in a backslash", "# a note \\\ngoing on\nmsgid \"a\"\nmsgstr \"c\"\n"},
    {"msgctxt without a string", "msgctxt\n\"c\"\nmsgid \"a\"\nmsgstr \"b\"\n"},
    // Ambiguous: gettext keeps the low byte of the whole number.
    {"a \\x escape of more than two digits", "msgid \"a\"\nmsgstr \"\\x414\"\n"},
    // No tool writes one; gettext takes some and refuses others.
    {"a comment inside a previous text (#|)", "#~|#\n"},
    // The dictionary holds one entry for both.
    {"the same message as line", "msgid \"a\"\nmsgstr \"b\"\n\nmsgctxt \"\"\nmsgid \"a\"\nmsgstr \"c\"\n"},
    // gettext cuts a text, or a line, at a NUL without a word.
    {"a NUL character in a text", "msgid \"a\"\nmsgstr \"b\\0c\"\n"},
    {"a NUL character in the file", "#, fuzzy\0x\nmsgid \"a\"\nmsgstr \"b\"\n"sv},
};

// Everything but the file name and line number in front.
std::string Reason(const String& message) {
  const std::string text = ToUtf8(message);
  const size_t colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// The messages as both sides give them. Obsolete messages and the header are
// kept apart.
struct Message {
  bool hasContext;
  std::string context, id, str;
  bool fuzzy;
  bool operator==(const Message& o) const {
    return hasContext == o.hasContext && context == o.context && id == o.id && str == o.str && fuzzy == o.fuzzy;
  }
};
struct Read {
  bool ok = false;
  std::string why;
  bool hasHeader = false;
  std::string header;
  std::vector<Message> messages;
};

Read Ours(const std::string& bytes) {
  Read r;
  try {
    const PoFile po = ParsePo(bytes, "fuzz.po");
    r.ok = true;
    r.header = ToUtf8(po.header);
    for (const PoMessage& m : po.messages) {
      if (m.obsolete) __builtin_trap(); // never handed out
      r.messages.push_back({m.hasContext, ToUtf8(m.context), ToUtf8(m.id), ToUtf8(m.str), m.fuzzy});
    }
  } catch (const Exception& e) {
    r.why = Reason(e.Message());
  }
  return r;
}

int gErrors = 0;
std::string gFirstError;
std::jmp_buf gFatal;

void OnError(int severity, po_message_t, const char*, size_t line, size_t, int, const char* text) {
  if (severity >= PO_SEVERITY_ERROR && gErrors++ == 0) gFirstError = "line " + std::to_string(line) + ": " + text;
  if (severity == PO_SEVERITY_FATAL_ERROR) std::longjmp(gFatal, 1);
}
void OnError2(int severity, po_message_t, const char*, size_t line, size_t, int, const char* text, po_message_t,
              const char*, size_t, size_t, int, const char*) {
  OnError(severity, nullptr, nullptr, line, 0, 0, text);
}
const po_xerror_handler kHandler = {OnError, OnError2};

const std::string& ScratchFile() {
  static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/quillon-fuzz-po-" + std::to_string(::getpid()) + ".po";
  static const struct Cleanup {
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup;
  return path;
}

// A byte-order mark is the one thing this reader takes that gettext (0.21)
// refuses: Windows editors write one. gettext reads the file without it.
Read Theirs(const std::string& bytes) {
  Read r;
  const size_t bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (platform::WriteFileBytes(FromUtf8(ScratchFile()), bytes.substr(bom)) != 0) __builtin_trap();
  gErrors = 0;
  po_file_t file = nullptr;
  if (setjmp(gFatal) == 0) file = po_file_read(ScratchFile().c_str(), &kHandler);
  if (!file || gErrors > 0) {
    if (file) po_file_free(file);
    r.why = gFirstError;
    return r;
  }
  r.ok = true;
  for (const char* const* domain = po_file_domains(file); *domain; ++domain) {
    po_message_iterator_t it = po_message_iterator(file, *domain);
    while (po_message_t m = po_next_message(it)) {
      const char* context = po_message_msgctxt(m);
      if (po_message_is_obsolete(m)) continue;
      if (!context && !*po_message_msgid(m)) {
        r.hasHeader = true;
        r.header = po_message_msgstr(m);
        continue;
      }
      r.messages.push_back({context != nullptr, context ? context : "", po_message_msgid(m), po_message_msgstr(m),
                            po_message_is_fuzzy(m) != 0});
    }
    po_message_iterator_free(it);
  }
  po_file_free(file);
  return r;
}

bool IsKnownDifference(const std::string& why) {
  for (const auto& k : kKnownDifferences)
    if (why.rfind(k.reason, 0) == 0) return true;
  return false;
}

void Agree(const Read& ours, const Read& theirs) {
  if (ours.ok != theirs.ok) {
    if (!ours.ok && theirs.ok && IsKnownDifference(ours.why)) return;
    std::fprintf(stderr, "oracle: ours %s (%s), gettext %s (%s)\n", ours.ok ? "reads" : "refuses", ours.why.c_str(),
                 theirs.ok ? "reads" : "refuses", theirs.why.c_str());
    __builtin_trap();
  }
  if (!ours.ok) return;
  if (ours.header != theirs.header) {
    std::fprintf(stderr, "oracle: header differs\n");
    __builtin_trap();
  }
  if (ours.messages.size() != theirs.messages.size()) {
    std::fprintf(stderr, "oracle: %zu messages, gettext %zu\n", ours.messages.size(), theirs.messages.size());
    __builtin_trap();
  }
  for (size_t i = 0; i < ours.messages.size(); ++i) {
    if (!(ours.messages[i] == theirs.messages[i])) {
      for (const Message* m : {&ours.messages[i], &theirs.messages[i]})
        std::fprintf(stderr, "oracle: message %zu: context %d \"%s\" id \"%s\" str \"%s\" fuzzy %d\n", i, m->hasContext,
                     m->context.c_str(), m->id.c_str(), m->str.c_str(), m->fuzzy);
      __builtin_trap();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const auto& k : kKnownDifferences) {
    const std::string sample(k.sample);
    const Read ours = Ours(sample), theirs = Theirs(sample);
    if (ours.ok || ours.why.rfind(k.reason, 0) != 0 || !theirs.ok) {
      std::fprintf(stderr, "known difference \"%s\" no longer holds: ours %s (%s), gettext %s\n", k.reason,
                   ours.ok ? "reads" : "refuses", ours.why.c_str(), theirs.ok ? "reads" : "refuses");
      __builtin_trap();
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Read ours = Ours(bytes);
  Agree(ours, Theirs(bytes));
  if (!ours.ok) return 0;

  // Written back, the file reads as the same messages, here and in gettext.
  PoFile po = ParsePo(bytes, "fuzz.po");
  const std::string written = WritePo(po);
  const Read again = Ours(written);
  if (!again.ok || again.header != ours.header || again.messages != ours.messages) {
    std::fprintf(stderr, "round trip: %s\n", again.why.c_str());
    __builtin_trap();
  }
  Agree(again, Theirs(written));
  return 0;
}
