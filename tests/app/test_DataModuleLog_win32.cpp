// The data module's start banner and end line as the service writes them,
// in this process: a log file another program holds open without sharing
// makes each write give up after the lock's wait. Every failed write leaves
// exactly one event-log entry (read through the mirror, wine keeps no event
// log) naming the lines the file is missing, and those lines go out with the
// process's next successful write, also from the next data module.
#include <gtest/gtest.h>

#include <vector>

#include "app/DM.h"
#include "app/QuillonService.h"
#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/ScopeExit.h"
#include "core/SysUtils.h"
#include "core/UnitSections.h"
#include "core/WinHandles.h"
#include "e2e.h"
#include "foundation/RegParams.h"
#include "service/EventTable.h"
#include "translate/TranslateUnit.h"
#include "ui/Forms.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

const String kBanner(66, u'=');
const String kStarting = u"Starting the QUILLON!";
const String kEnding = u"Ending the QUILLON!";

std::vector<String> LogTexts(const String& path) {
  std::vector<String> texts;
  for (const String& l : ReadLogLines(path)) {
    const size_t colon = l.find(u": ", 19);
    texts.push_back(colon == String::npos ? l : l.substr(colon + 2));
  }
  return texts;
}

std::vector<String> unhandled;
void RecordUnhandled(void*, TObject*, const std::exception& e) { unhandled.push_back(ExceptionMessage(e)); }

TEST(DataModuleLog, EveryFailedWriteOfTheServiceLeavesOneEntryAndItsLinesGoOutLater) {
  const String exe = platform::ExecutablePath();
  const String key = ExeKeyName(exe);
  const String log = ChangeFileExt(exe, u".log");
  const String events = ChangeFileExt(exe, u".events.txt");
  platform::DeleteFileAt(log);
  platform::DeleteFileAt(events);
  SetLogSwitch(key, 1);
  ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", W(events));
  ScopeExit restore([&] {
    ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", nullptr);
    SetLogSwitch(key, -1);
  });
  auto hold = [&] {
    return win::unique_hfile(
        ::CreateFileW(W(log), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  // The entries' second string: the lines, one per line in Event Viewer (the
  // mirror flattens the line breaks).
  auto lines = [&] {
    std::vector<String> found;
    for (const EventEntry& e : ReadEvents(events)) {
      EXPECT_EQ(e.id, svc::events::LogNotWritten.id) << "one kind, no other entry";
      EXPECT_EQ(e.severity, "warning");
      EXPECT_EQ(e.strings.size(), 2u);
      if (e.strings.size() != 2) continue;
      EXPECT_NE(e.strings[0].find(log.substr(log.rfind(u'\\') + 1)), String::npos)
          << "names the file: " << ToUtf8(e.strings[0]);
      found.push_back(e.strings[1]);
    }
    return found;
  };
  auto has = [](const String& text, const String& what) { return text.find(what) != String::npos; };

  UnitSections units({kTranslateUnit});
  TApplication application;
  application.OnException = TExceptionEvent(nullptr, &RecordUnhandled);
  app::TQuillonService service(nullptr);

  auto* dm = application.CreateForm<app::TDM>();
  ASSERT_TRUE(dm->LogSwitch());
  EXPECT_EQ(LogTexts(log), (std::vector<String>{kBanner, kStarting}));
  {
    // The restart after the window: the end line, then the new banner.
    win::unique_hfile held = hold();
    ASSERT_TRUE(held);
    dm->Free();
    auto found = lines();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(has(found[0], kEnding));
    dm = application.CreateForm<app::TDM>();
    found = lines();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(has(found[1], kEnding) && has(found[1], kStarting)) << ToUtf8(found[1]);
  }
  // The stop: its write carries what waited, in order.
  dm->Free();
  EXPECT_EQ(LogTexts(log), (std::vector<String>{kBanner, kStarting, kEnding, kBanner, kStarting, kEnding}));
  EXPECT_EQ(lines().size(), 2u);

  // Held across a stop, after which nothing writes: the entry is all there is.
  dm = application.CreateForm<app::TDM>();
  EXPECT_EQ(LogTexts(log).size(), 8u);
  {
    win::unique_hfile held = hold();
    ASSERT_TRUE(held);
    dm->Free();
  }
  EXPECT_EQ(LogTexts(log).size(), 8u);
  const auto found = lines();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_TRUE(has(found[2], kEnding) && !has(found[2], kStarting)) << ToUtf8(found[2]);
  EXPECT_TRUE(unhandled.empty()) << ToUtf8(unhandled.front());
}

} // namespace
