// The event table, the message table built into Quillon.exe and the
// administrators' catalogue (docs/events.md) agree: every kind and category
// has its message in English and Portuguese, nothing else is in the message
// table, the English texts are the table's, and the catalogue lists exactly
// the table's kinds with their ids, severities, categories and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Platform.h"
#include "core/UString.h"
#include "core/WinHandles.h"
#include "service/EventTable.h"

using namespace quillon;
using svc::EventKind;

namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);       // 0x409
constexpr LANGID kPortuguese = MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE); // 0x816

// The messages of one language of a module's message table, by id, as the
// resource holds them (blocks of ids, entries of UTF-16 text).
std::map<uint32_t, String> ReadMessageTable(HMODULE module, LANGID language) {
  std::map<uint32_t, String> out;
  HRSRC info = ::FindResourceExW(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), language);
  if (!info) return out;
  const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, info)));
  const DWORD size = ::SizeofResource(module, info);
  if (!data || size < sizeof(DWORD)) return out;
  const auto* table = reinterpret_cast<const MESSAGE_RESOURCE_DATA*>(data);
  for (DWORD b = 0; b < table->NumberOfBlocks; ++b) {
    const MESSAGE_RESOURCE_BLOCK& block = table->Blocks[b];
    DWORD offset = block.OffsetToEntries;
    for (DWORD id = block.LowId; id <= block.HighId && offset + 4 <= size; ++id) {
      const auto* entry = reinterpret_cast<const MESSAGE_RESOURCE_ENTRY*>(data + offset);
      EXPECT_EQ(entry->Flags, 1u) << "message " << std::hex << id << " is not UTF-16";
      const auto* text = reinterpret_cast<const char16_t*>(entry->Text);
      String s(text, (entry->Length - 4) / 2);
      // NULs pad the entry; the compiler ends every message line with a line break.
      while (!s.empty() && (s.back() == u'\0' || s.back() == u'\n' || s.back() == u'\r')) s.pop_back();
      out[id] = s;
      offset += entry->Length;
    }
  }
  return out;
}

// The message as Event Viewer formats it without insertion strings.
String Formatted(HMODULE module, uint32_t id, LANGID language) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       module, id, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  String s = n ? FromW(buffer, n) : String();
  if (buffer) ::LocalFree(buffer);
  return s;
}

// The table's text as the message table holds it: the n-th placeholder %n, a
// line break %n, %0 at the end.
String MessageForm(StringView text) {
  String out;
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'%') {
      out += u"%%";
      ++i;
    } else if (text[i] == u'%') {
      while (i + 1 < text.size() && !((text[i + 1] >= u'a' && text[i + 1] <= u'z'))) ++i;
      ++i;
      out += u"%" + IntToStr(++n);
    } else if (text[i] == u'\r') {
      continue;
    } else if (text[i] == u'\n') {
      out += u"%n";
    } else {
      out += text[i];
    }
  }
  return out + u"%0";
}

// The insertions a message takes, "%1" "%2" ..., in order.
std::vector<String> Insertions(StringView message) {
  std::vector<String> out;
  for (size_t i = 0; i + 1 < message.size(); ++i)
    if (message[i] == u'%' && message[i + 1] >= u'1' && message[i + 1] <= u'9')
      out.push_back(String(message.substr(i, 2)));
  return out;
}

// The English text of a kind: the table's, apart from the one whose table
// text is the program's Portuguese native text, whose English is the
// dictionary's en-GB translation.
String EnglishText(const EventKind& k) {
  return &k == &svc::events::AlreadyRunning ? String(u"Quillon is already running") : String(k.text);
}

String CategoryText(svc::EventCategory c) {
  for (const auto& info : svc::kEventCategories)
    if (info.category == c) return info.text;
  return u"?";
}

const char* SeverityName(svc::EventSeverity s) {
  return s == svc::EventSeverity::Error ? "Error" : s == svc::EventSeverity::Warning ? "Warning" : "Information";
}

class EventMessages : public ::testing::Test {
protected:
  void SetUp() override {
    module_.reset(::LoadLibraryExW(W(FromUtf8(QUILLON_EXE_PATH)), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module_) << "cannot load " << QUILLON_EXE_PATH << " as data: " << ::GetLastError();
  }
  HMODULE Module() const { return module_.get(); }

private:
  win::unique_hmodule module_;
};

} // namespace

TEST_F(EventMessages, EveryKindAndCategoryInBothLanguagesAndNothingElse) {
  std::set<uint32_t> expected;
  for (const auto& c : svc::kEventCategories) expected.insert(uint32_t(c.category));
  for (const EventKind* k : svc::events::kAll) {
    EXPECT_TRUE(expected.insert(k->MessageId()).second) << ToUtf8(k->name) << ": its id is taken";
  }
  for (LANGID language : {kEnglish, kPortuguese}) {
    SCOPED_TRACE(std::to_string(language));
    const auto table = ReadMessageTable(Module(), language);
    std::set<uint32_t> found;
    for (const auto& [id, text] : table) {
      found.insert(id);
      // A message that is only an insertion string shows the reader nothing of ours.
      EXPECT_NE(Trim(text), u"%1") << std::hex << id;
      EXPECT_NE(Trim(text), u"%1%0") << std::hex << id;
      EXPECT_FALSE(Trim(Formatted(Module(), id, language)).empty()) << std::hex << id;
    }
    EXPECT_EQ(found, expected);
  }
}

TEST_F(EventMessages, EnglishIsTheTableTextAndPortugueseTakesTheSameInsertions) {
  const auto english = ReadMessageTable(Module(), kEnglish);
  const auto portuguese = ReadMessageTable(Module(), kPortuguese);
  for (const EventKind* k : svc::events::kAll) {
    SCOPED_TRACE(ToUtf8(k->name));
    const uint32_t id = k->MessageId();
    ASSERT_TRUE(english.count(id) && portuguese.count(id));
    EXPECT_EQ(english.at(id), MessageForm(EnglishText(*k)));
    EXPECT_NE(portuguese.at(id), english.at(id)) << "not translated";
    std::vector<String> a = Insertions(english.at(id)), b = Insertions(portuguese.at(id));
    EXPECT_EQ(a.size(), size_t(k->insertions));
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(portuguese.at(svc::events::AlreadyRunning.MessageId()), u"O Quillon já está a correr%0");
  EXPECT_EQ(Formatted(Module(), svc::events::StartupFailed.MessageId(), kPortuguese),
            u"Não foi possível iniciar o Quillon:\r\n%1");
  for (const auto& c : svc::kEventCategories) EXPECT_EQ(english.at(uint32_t(c.category)), String(c.text) + u"%0");
}

// docs/events.md: one row per kind in its section "Events",
// "| id | severity | category | text | what to do |".
TEST(EventCatalogue, ListsEveryKindAsTheTableHasIt) {
  std::string doc;
  ASSERT_EQ(platform::ReadFileBytes(FromUtf8(QUILLON_EVENTS_DOC), doc), 0u) << QUILLON_EVENTS_DOC;
  std::map<unsigned, std::vector<std::string>> rows;
  // The rows of the section "## Events".
  const size_t section = doc.find("\n## Events\n");
  ASSERT_NE(section, std::string::npos);
  size_t start = section + 1;
  const size_t next = doc.find("\n## ", start);
  doc.resize(next == std::string::npos ? doc.size() : next);
  while (start < doc.size()) {
    size_t end = doc.find('\n', start);
    if (end == std::string::npos) end = doc.size();
    std::string line = doc.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 2 || line[0] != '|' || line[2] < '0' || line[2] > '9') continue;
    std::vector<std::string> cells;
    size_t p = 1;
    for (size_t q; (q = line.find(" |", p)) != std::string::npos; p = q + 2) {
      std::string cell = line.substr(p, q - p);
      while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
      cells.push_back(cell);
    }
    ASSERT_GE(cells.size(), 5u) << line;
    const unsigned id = unsigned(std::stoul(cells[0]));
    EXPECT_TRUE(rows.emplace(id, cells).second) << "id " << id << " listed twice";
  }
  std::set<unsigned> ids;
  for (const EventKind* k : svc::events::kAll) {
    SCOPED_TRACE(ToUtf8(k->name));
    ids.insert(k->id);
    auto row = rows.find(k->id);
    ASSERT_NE(row, rows.end()) << "id " << k->id << " is not in the catalogue";
    const auto& cells = row->second;
    EXPECT_EQ(cells[1], SeverityName(k->severity));
    EXPECT_EQ(cells[2], ToUtf8(CategoryText(k->category)));
    // The text as Event Viewer shows it in English, the insertion strings as %n,
    // a line break as a blank; quoted in back ticks.
    String shown = MessageForm(EnglishText(*k));
    shown = shown.substr(0, shown.size() - 2);
    for (size_t at; (at = shown.find(u"%n")) != String::npos;) shown.replace(at, 2, u" ");
    EXPECT_EQ(cells[3], "`" + ToUtf8(shown) + "`");
    EXPECT_FALSE(cells[4].empty()) << "no advice for the administrator";
  }
  for (const auto& [id, cells] : rows)
    EXPECT_TRUE(ids.count(id)) << "the catalogue lists id " << id << ", the table does not";
}
