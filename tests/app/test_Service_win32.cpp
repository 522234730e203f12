// The service role of the real program under the service control manager:
// installing and removing, the run states and control codes, the window shown
// by code 130, a desktop run beside the service, and the roles taken beside a
// service that stays start pending or stop pending (a stand-in program
// registered under the service's name), or slow to stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "app/Product.h"
#include "core/Platform.h"
#include "core/ScopeExit.h"
#include "core/TextFile.h"
#include "e2e.h"
#include "service/EventTable.h"

#include <tlhelp32.h>

using namespace quillon;
using namespace quillon::e2e;

namespace {

const String kService = u"Quillon";
const String kKey = u"QUILLON";
constexpr DWORD kShowWindow = 130;

bool Installed() { return bool(OpenQuillon(OpenManager())); }

// ControlService's outcome: 0 or the error code.
DWORD Control(DWORD code) {
  auto manager = OpenManager();
  auto service = OpenQuillon(manager);
  if (!service) return ::GetLastError();
  SERVICE_STATUS st{};
  return ::ControlService(service.get(), code, &st) ? 0 : ::GetLastError();
}

DWORD Start() {
  auto manager = OpenManager();
  auto service = OpenQuillon(manager);
  if (!service) return ::GetLastError();
  return ::StartServiceW(service.get(), 0, nullptr) ? 0 : ::GetLastError();
}

bool EventLogKeyExists() {
  win::unique_hkey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(kEventLogKey), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Stops whatever runs under the service's name (the stand-in ends when its
// release file appears; a process that does not stop is ended by its id) and
// deletes the registration and the event-log source.
void RemoveService(const String& releaseFile = u"") {
  if (!releaseFile.empty()) platform::WriteFileBytes(releaseFile, "");
  SERVICE_STATUS_PROCESS st = Status();
  if (st.dwCurrentState != 0 && st.dwCurrentState != SERVICE_STOPPED) {
    Control(SERVICE_CONTROL_STOP);
    if (!WaitState(SERVICE_STOPPED, 10000) && st.dwProcessId) {
      win::unique_handle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, st.dwProcessId));
      if (p) {
        ::TerminateProcess(p.get(), 99);
        ::WaitForSingleObject(p.get(), 5000);
      }
      WaitState(SERVICE_STOPPED, 5000);
    }
  }
  {
    auto manager = OpenManager();
    auto service = OpenQuillon(manager);
    if (service) ::DeleteService(service.get());
  }
  WaitFor([] { return !Installed(); }, 5000);
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, W(kEventLogKey));
  if (!releaseFile.empty()) platform::DeleteFileAt(releaseFile);
}

// Waits for the message box of process `p`, returns its text and presses OK.
String TakeMessageBox(const Process& p, unsigned timeoutMs = 15000) {
  HWND box = nullptr;
  if (!WaitFor(
          [&] {
            box = FindTopWindow(p.Id(), u"#32770", u"");
            return box && !MessageBoxText(box).empty() && ::GetDlgItem(box, IDOK);
          },
          timeoutMs))
    return u"<no message box>";
  String text = MessageBoxText(box);
  PressOk(box);
  return text;
}

size_t CountLines(const std::vector<String>& lines, const String& text) {
  return size_t(std::count_if(lines.begin(), lines.end(), [&](const String& l) {
    return l.size() >= text.size() + 2 && l.compare(l.size() - text.size() - 2, String::npos, u": " + text) == 0;
  }));
}

// The texts of the log lines, without their time stamps.
std::vector<String> LogTexts(const String& path) {
  std::vector<String> texts;
  for (const String& l : ReadLogLines(path)) {
    size_t colon = l.find(u": ", 19);
    texts.push_back(colon == String::npos ? l : l.substr(colon + 2));
  }
  return texts;
}

const String kBanner(66, u'=');

class Service : public ::testing::Test {
protected:
  void TearDown() override {
    RemoveService(releaseFile_);
    SetLogSwitch(kKey, -1);
  }

  // The program copy's `args` run to its end; its exit code (99 when it hangs).
  DWORD RunCopy(const ProgramCopy& copy, const String& args) {
    Process p(copy.ExePath(), args);
    DWORD code = 99;
    p.WaitExit(15000, &code);
    return code;
  }

  void InstallAndStart(const ProgramCopy& copy) {
    SetLogSwitch(kKey, 1);
    ASSERT_EQ(RunCopy(copy, u"/INSTALL /SILENT"), 0u);
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  }

  // Registers the stand-in program, copied into `folder`, as "Quillon".
  void RegisterStandIn(const String& folder, const String& mode, DWORD type = SERVICE_WIN32_OWN_PROCESS) {
    platform::ForceDirectories(folder);
    const String exe = folder + u"standin.exe";
    ASSERT_TRUE(::CopyFileW(W(FromUtf8(QUILLON_SERVICE_DOUBLE_PATH)), W(exe), FALSE));
    releaseFile_ = exe + u".release";
    platform::DeleteFileAt(releaseFile_);
    auto manager = OpenManager();
    ASSERT_TRUE(manager);
    const String path = u"\"" + exe + u"\" " + mode;
    win::unique_schandle service(::CreateServiceW(manager.get(), W(kService), W(kService), SERVICE_ALL_ACCESS, type,
                                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, W(path), nullptr, nullptr,
                                                  nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << ::GetLastError();
  }

  String releaseFile_;
};

TEST_F(Service, SilentInstallRegistersAndConfiguresTheService) {
  ProgramCopy copy(u"svc_install");
  ASSERT_EQ(RunCopy(copy, u"/INSTALL /SILENT"), 0u);

  auto manager = OpenManager();
  auto service = OpenQuillon(manager);
  ASSERT_TRUE(service);
  DWORD needed = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  ASSERT_TRUE(::QueryServiceConfigW(service.get(), config, needed, &needed));
  EXPECT_EQ(config->dwServiceType, DWORD(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
  EXPECT_EQ(config->dwStartType, DWORD(SERVICE_AUTO_START));
  EXPECT_EQ(config->dwErrorControl, DWORD(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(FromW(config->lpDisplayName), u"Quillon Service");
  EXPECT_EQ(FromW(config->lpBinaryPathName), u"\"" + copy.ExePath() + u"\"");
  EXPECT_EQ(State(), DWORD(SERVICE_STOPPED));
  EXPECT_TRUE(EventLogKeyExists());

  // The description and the recovery the packages set too. wine's manager
  // accepts the recovery but does not answer for it (ERROR_INVALID_LEVEL);
  // there the call's arguments are checked through a stand-in instead
  // (tests/service).
  EXPECT_EQ(ReadServiceDescription(service.get()), app::product::kServiceDescription);
  const ServiceRecovery recovery = ReadServiceRecovery(service.get());
  if (recovery.error != ERROR_INVALID_LEVEL) {
    EXPECT_EQ(recovery.error, 0u);
    EXPECT_EQ(Describe(recovery), kQuillonRecovery);
  }

  // The source takes its texts and its categories from the executable's
  // message table: an entry's text is the kind's, filled with its data.
  win::unique_hkey source;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(kEventLogKey), 0, KEY_READ, source.put()), ERROR_SUCCESS);
  for (const wchar_t* name : {L"EventMessageFile", L"CategoryMessageFile"}) {
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value, type = 0;
    ASSERT_EQ(::RegQueryValueExW(source.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), 0) << name;
    EXPECT_EQ(type, DWORD(REG_EXPAND_SZ));
    EXPECT_EQ(FromW(value), copy.ExePath());
  }
  DWORD count = 0, size = sizeof count;
  ASSERT_EQ(
      ::RegQueryValueExW(source.get(), L"CategoryCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size), 0);
  EXPECT_EQ(count, DWORD(svc::kEventCategoryCount));
  win::unique_hmodule exe(::LoadLibraryExW(W(copy.ExePath()), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(exe);
  DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(L"stop"), reinterpret_cast<DWORD_PTR>(L"boom")};
  wchar_t text[256] = {};
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, exe.get(),
                             svc::events::ServiceControlFailed.MessageId(), 0x409, text, 256,
                             reinterpret_cast<va_list*>(inserts));
  ASSERT_GT(n, 0u) << ::GetLastError();
  EXPECT_EQ(FromW(text), u"Service failed on stop: boom");
  n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, exe.get(),
                       DWORD(svc::EventCategory::ServiceLife), 0x816, text, 256, nullptr);
  ASSERT_GT(n, 0u) << ::GetLastError();
  EXPECT_EQ(FromW(text), u"Funcionamento do serviço");

  service.reset();
  manager.reset();
  ASSERT_EQ(RunCopy(copy, u"/UNINSTALL /SILENT"), 0u);
  EXPECT_TRUE(WaitFor([] { return !Installed(); }, 5000));
  EXPECT_FALSE(EventLogKeyExists());
}

TEST_F(Service, InstallAndUninstallReportToTheUser) {
  ProgramCopy copy(u"svc_messages");
  struct Case {
    const char* name;
    String args;
    String message; // the box's text, or its start when `prefix`
    bool prefix;
    bool installedAfter;
    DWORD exitCode; // a deployment script must be able to tell a failure
  };
  const String installFailed = u"Service \"Quillon Service\" failed to install with error: \"";
  const String uninstallFailed = u"Service \"Quillon Service\" failed to uninstall with error: \"";
  const Case cases[] = {
      {"install", u"/INSTALL", u"Service installed successfully", false, true, 0},
      {"install again", u"-install", installFailed, true, true, 1},
      {"uninstall", u"/Uninstall", u"Service uninstalled successfully", false, false, 0},
      {"uninstall again", u"/UNINSTALL", uninstallFailed, true, false, 1},
      {"uninstall again, silent", u"/UNINSTALL /SILENT", uninstallFailed, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process p(copy.ExePath(), c.args);
    String text = TakeMessageBox(p);
    if (c.prefix) EXPECT_EQ(text.substr(0, c.message.size()), c.message) << ToUtf8(text);
    else EXPECT_EQ(text, c.message);
    DWORD code = 99;
    EXPECT_TRUE(p.WaitExit(15000, &code));
    EXPECT_EQ(code, c.exitCode);
    EXPECT_TRUE(WaitFor([&] { return Installed() == c.installedAfter; }, 5000));
  }
}

// Where nobody can see a box (a window station of the test's own stands in
// for a service's or a scheduled task's; wine shows services on the user's
// desktop): no box is shown, its text is in the event log, and the run ends
// with its exit code at once instead of waiting for a click.
TEST_F(Service, NoBoxWhereNobodySeesItTheEventLogInstead) {
  HiddenDesktop hidden;
  ASSERT_TRUE(hidden.Ready());
  ASSERT_FALSE(hidden.Visible());
  ProgramCopy copy(u"svc_unseen");
  const String events = copy.Folder() + u"events.txt";
  ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", W(events));
  ScopeExit noEventFile([] { ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", nullptr); });
  struct Case {
    const char* name;
    String args;
    const svc::EventKind& entry;
    size_t strings; // how many insertion strings the entry carries
    DWORD exitCode;
  };
  const Case cases[] = {
      {"install", u"/INSTALL", svc::events::Installed, 0, 0},
      {"install again", u"/INSTALL /SILENT", svc::events::InstallFailed, 2, 1},
      {"uninstall", u"/UNINSTALL", svc::events::Uninstalled, 0, 0},
      {"uninstall again", u"/UNINSTALL", svc::events::UninstallFailed, 2, 1},
      {"second desktop start", u"", svc::events::AlreadyRunning, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileAt(events);
    // The second start meets the guard of a first one (here the test's).
    win::unique_handle guard(c.args.empty() ? ::CreateMutexW(nullptr, FALSE, L"Quillon") : nullptr);
    Process p(copy.ExePath(), c.args, HiddenDesktop::Name());
    DWORD code = 99;
    ASSERT_TRUE(p.WaitExit(15000, &code)) << "waits on a box nobody sees";
    EXPECT_EQ(code, c.exitCode);
    const auto entries = ReadEvents(events);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, c.entry.id);
    ASSERT_EQ(entries[0].strings.size(), c.strings);
    if (c.strings == 2) {
      EXPECT_EQ(entries[0].strings[0], u"Quillon Service");
    }
  }

  // The error box after the role: a desktop run beside a service that does
  // not stop cannot restart it when its window closes.
  RegisterStandIn(copy.Folder(), u"refuse");
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  platform::DeleteFileAt(events);
  Process desktop(copy.ExePath(), u"", HiddenDesktop::Name());
  HWND form = nullptr;
  // Up once its caption carries the version.
  ASSERT_TRUE(WaitFor([&] {
    form = hidden.FindWindowOf(desktop.Id(), u"QuillonForm");
    return form && WindowText(form).find(u"(v") != String::npos;
  }));
  ASSERT_TRUE(::PostMessageW(form, WM_CLOSE, 0, 0));
  DWORD code = 99;
  ASSERT_TRUE(desktop.WaitExit(60000, &code)) << "waits on a box nobody sees";
  EXPECT_EQ(code, 1u);
  // Before it, the run's own error box of the tray icon that cannot be made
  // on a desktop without a notification area.
  const auto entries = ReadEvents(events);
  ASSERT_FALSE(entries.empty());
  for (const EventEntry& e : entries) {
    EXPECT_EQ(e.id, svc::events::ProgramUnhandledError.id);
    ASSERT_EQ(e.strings.size(), 1u);
  }
  EXPECT_NE(entries.back().strings[0].find(u"Code: 1056."), String::npos) << ToUtf8(entries.back().strings[0]);
}

TEST_F(Service, RunsUnderTheManagerAndAnswersItsControls) {
  ProgramCopy copy(u"svc_run");
  InstallAndStart(copy);
  const String log = copy.Beside(u".log");
  EXPECT_EQ(LogTexts(log), (std::vector<String>{kBanner, u"Starting the QUILLON!"}));
  const DWORD pid = Status().dwProcessId;

  ASSERT_EQ(Control(SERVICE_CONTROL_INTERROGATE), 0u);
  EXPECT_EQ(State(), DWORD(SERVICE_RUNNING));

  // Unknown custom codes are answered and change nothing. The pause sent after
  // them is handled after them, so once paused they have been dealt with.
  for (DWORD code : {128u, 129u, 131u, 255u}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Control(code), 0u);
  }
  ASSERT_EQ(Control(SERVICE_CONTROL_PAUSE), 0u);
  ASSERT_TRUE(WaitState(SERVICE_PAUSED));
  EXPECT_EQ(LogTexts(log).size(), 2u);
  EXPECT_EQ(Status().dwProcessId, pid);

  ASSERT_EQ(Control(SERVICE_CONTROL_CONTINUE), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  EXPECT_EQ(Control(SERVICE_CONTROL_INTERROGATE), 0u);

  ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  EXPECT_EQ(LogTexts(log), (std::vector<String>{kBanner, u"Starting the QUILLON!", u"Ending the QUILLON!"}));
}

TEST_F(Service, Code130ShowsTheWindowAndRestartsTheServiceWhenItCloses) {
  ProgramCopy copy(u"svc_window");
  InstallAndStart(copy);
  const String log = copy.Beside(u".log");
  const DWORD pid = Status().dwProcessId;

  ASSERT_EQ(Control(kShowWindow), 0u);
  HWND form = WaitForMainWindow(pid);
  ASSERT_NE(form, nullptr);
  // The caption is set by the show handler, just before the window appears.
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(form) != FALSE; }));
  ShotOfShownWindow(form, u"quillon-service-window.bmp");
  EXPECT_GT(ColouredPixels(FindButton(form, u"&OK")), 20) << "the glyph is drawn";
  // A second 130 while the window is shown does nothing, now or later.
  ASSERT_EQ(Control(kShowWindow), 0u);

  ASSERT_TRUE(ClickButton(form, u"&Exit"));
  const std::vector<String> restarted{kBanner, u"Starting the QUILLON!", u"Ending the QUILLON!", kBanner,
                                      u"Starting the QUILLON!"};
  ASSERT_TRUE(WaitFor([&] { return LogTexts(log) == restarted; })) << LogTexts(log).size();
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  EXPECT_EQ(Status().dwProcessId, pid);
  // Pause and continue pass through the service thread after any deferred 130.
  ASSERT_EQ(Control(SERVICE_CONTROL_PAUSE), 0u);
  ASSERT_TRUE(WaitState(SERVICE_PAUSED));
  ASSERT_EQ(Control(SERVICE_CONTROL_CONTINUE), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  EXPECT_EQ(FindTopWindow(pid, u"QuillonForm", u""), nullptr);

  // A stop while the window is shown closes it and stops the service for good.
  ASSERT_EQ(Control(kShowWindow), 0u);
  form = WaitForMainWindow(pid);
  ASSERT_NE(form, nullptr);
  // A window made again in the same process draws its glyphs again: the
  // first one's end left the shared pictures alone.
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(form) != FALSE; }));
  ShotOfShownWindow(form, u"quillon-service-window-again.bmp");
  for (const char16_t* caption : {u"&Exit", u"&OK", u"&Apply"}) {
    SCOPED_TRACE(ToUtf8(caption));
    EXPECT_GT(ColouredPixels(FindButton(form, caption)), 20) << "the glyph is drawn";
  }
  ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  EXPECT_FALSE(::IsWindow(form));
  auto texts = LogTexts(log);
  EXPECT_EQ(texts.size(), restarted.size() + 1) << ToUtf8(texts.back());
  EXPECT_EQ(texts.back(), u"Ending the QUILLON!");
}

// Round after round as an administrator's monitoring drives it: start, code
// 130, the window closed from its title bar, back to running, pause, continue,
// stop. Every start and every end of a data module reaches the log, the two
// of the restart after the window included. QUILLON_SERVICE_ROUNDS sets the
// number of rounds (a long run shows what one round in hundreds does).
TEST_F(Service, EveryStartAndEndOfItsDataModulesReachesTheLogRoundAfterRound) {
  const char* wanted = std::getenv("QUILLON_SERVICE_ROUNDS");
  const int rounds = wanted ? std::max(1, std::atoi(wanted)) : 3;
  ProgramCopy copy(u"svc_rounds");
  SetLogSwitch(kKey, 1);
  ASSERT_EQ(RunCopy(copy, u"/INSTALL /SILENT"), 0u);
  const String log = copy.Beside(u".log");
  auto counts = [&] {
    const auto lines = ReadLogLines(log);
    return std::make_pair(CountLines(lines, u"Starting the QUILLON!"), CountLines(lines, u"Ending the QUILLON!"));
  };
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    const size_t before = size_t(round - 1) * 2;
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(WaitState(SERVICE_RUNNING));
    const DWORD pid = Status().dwProcessId;
    ASSERT_EQ(Control(kShowWindow), 0u);
    HWND form = WaitForMainWindow(pid);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(form) != FALSE; }));
    ASSERT_TRUE(::PostMessageW(form, WM_CLOSE, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(form); }));
    // The restart's end and start lines, written before it reports running.
    EXPECT_TRUE(WaitFor([&] { return counts() == std::make_pair(before + 2, before + 1); }))
        << counts().first << " starts, " << counts().second << " ends";
    ASSERT_TRUE(WaitState(SERVICE_RUNNING));
    ASSERT_EQ(Control(SERVICE_CONTROL_PAUSE), 0u);
    ASSERT_TRUE(WaitState(SERVICE_PAUSED));
    ASSERT_EQ(Control(SERVICE_CONTROL_CONTINUE), 0u);
    ASSERT_TRUE(WaitState(SERVICE_RUNNING));
    ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
    ASSERT_TRUE(WaitState(SERVICE_STOPPED));
    ASSERT_EQ(counts(), std::make_pair(before + 2, before + 2));
  }
}

// Another program holds the log open without sharing across the restart
// after the window of code 130: the restart's end line and its new banner
// wait, and go out with the next write once the file is free, in their order.
// Held across a stop, the service still stops in good order (the end line is
// then in the event log only, which wine does not keep: the data module's own
// tests read it through the mirror).
TEST_F(Service, LogLinesHeldBackByAnotherProgramAcrossTheRestartReachTheLogLater) {
  ProgramCopy copy(u"svc_logheld");
  const String log = copy.Beside(u".log");
  auto hold = [&] {
    return win::unique_hfile(
        ::CreateFileW(W(log), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  InstallAndStart(copy);
  ASSERT_TRUE(WaitFor([&] { return LogTexts(log).size() == 2; }));
  const DWORD pid = Status().dwProcessId;
  ASSERT_EQ(Control(kShowWindow), 0u);
  HWND form = WaitForMainWindow(pid);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(form) != FALSE; }));
  {
    win::unique_hfile held = hold();
    ASSERT_TRUE(held);
    ASSERT_TRUE(::PostMessageW(form, WM_CLOSE, 0, 0));
    // Each of the two writes gives up after the lock's wait.
    ASSERT_TRUE(WaitFor([] { return State() == SERVICE_START_PENDING; }, 60000));
    ASSERT_TRUE(WaitState(SERVICE_RUNNING, 60000));
  }
  EXPECT_EQ(Status().dwProcessId, pid);
  ASSERT_EQ(Control(SERVICE_CONTROL_PAUSE), 0u);
  ASSERT_TRUE(WaitState(SERVICE_PAUSED));
  ASSERT_EQ(Control(SERVICE_CONTROL_CONTINUE), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  const std::vector<String> round{kBanner, u"Starting the QUILLON!", u"Ending the QUILLON!",
                                  kBanner, u"Starting the QUILLON!", u"Ending the QUILLON!"};
  EXPECT_EQ(LogTexts(log), round);

  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  ASSERT_TRUE(WaitFor([&] { return LogTexts(log).size() == round.size() + 2; }));
  win::unique_handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, Status().dwProcessId));
  ASSERT_TRUE(process);
  {
    win::unique_hfile held = hold();
    ASSERT_TRUE(held);
    ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
    ASSERT_TRUE(WaitState(SERVICE_STOPPED, 60000));
  }
  DWORD code = 99;
  if (::WaitForSingleObject(process.get(), Bound(15000)) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(LogTexts(log).size(), round.size() + 2);
}

// The service's failure reports go through the dictionary; this one's
// translation of them is broken (a number where the texts go), and its log
// turns into something that cannot be written while the service runs.
TEST_F(Service, FailuresOnItsErrorPathsNeitherKillItNorLeaveItEmpty) {
  ProgramCopy copy(u"svc_failing");
  const char* dic = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DICTIONARY>\n"
                    "<E><NATIVE>Service failed on %s: %s</NATIVE><TRANS><PT-PT>Falhou %d</PT-PT><EN-GB>Failed "
                    "%d</EN-GB></TRANS></E>\n"
                    "</DICTIONARY>\n";
  ASSERT_EQ(platform::WriteFileBytes(copy.Beside(u".dic"), dic), 0u);
  const String log = copy.Beside(u".log");
  auto breakLog = [&] {
    platform::DeleteFileAt(log);
    return ::CreateDirectoryW(W(log), nullptr) != FALSE;
  };
  auto mendLog = [&] { return ::RemoveDirectoryW(W(log)) != FALSE; };
  auto exitCodeOf = [](const win::unique_handle& process) {
    DWORD code = 99;
    if (::WaitForSingleObject(process.get(), Bound(15000)) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.get(), &code);
    return code;
  };

  // A stop whose handler fails (the end line cannot be written): the failure
  // is reported and the service still stops in good order.
  InstallAndStart(copy);
  win::unique_handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, Status().dwProcessId));
  ASSERT_TRUE(process);
  ASSERT_TRUE(breakLog());
  ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  EXPECT_EQ(exitCodeOf(process), 0u) << "the service process ended abnormally";

  // The restart after the window of code 130, with the same failure: the
  // service comes back running with a data module of its own.
  ASSERT_TRUE(mendLog());
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  const DWORD pid = Status().dwProcessId;
  process.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid));
  ASSERT_TRUE(WaitFor([&] { return LogTexts(log).size() == 2; }));
  ASSERT_EQ(Control(kShowWindow), 0u);
  HWND form = WaitForMainWindow(pid);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(breakLog());
  ASSERT_TRUE(ClickButton(form, u"&Exit"));
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(form); }));
  // A pause is taken up only after the restart: once paused, it is done.
  bool pauseSent = false;
  ASSERT_TRUE(WaitFor([&] {
    const DWORD state = State();
    if (state == SERVICE_RUNNING && !pauseSent) pauseSent = Control(SERVICE_CONTROL_PAUSE) == 0;
    return state == SERVICE_PAUSED;
  }));
  ASSERT_EQ(Control(SERVICE_CONTROL_CONTINUE), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  EXPECT_EQ(Status().dwProcessId, pid);
  // Once the log can be written again, the stop writes the end line of the
  // new data module after the lines kept when they could not be written: the
  // old module's end line and the new one's banner.
  ASSERT_TRUE(mendLog());
  ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  EXPECT_EQ(LogTexts(log),
            (std::vector<String>{u"Ending the QUILLON!", kBanner, u"Starting the QUILLON!", u"Ending the QUILLON!"}));
  EXPECT_EQ(exitCodeOf(process), 0u);
}

// The shut-down control as the service thread receives it from the
// dispatcher thread. The manager sends it only when the system goes down (a
// program's ControlService is refused, on wine too), so the test posts it to
// the threads of the service's process; the threads without a queue refuse it,
// the main thread's loop drops a message for no window.
void PostShutdownControl(DWORD pid) {
  win::unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = ::Thread32First(snapshot.get(), &thread); more; more = ::Thread32Next(snapshot.get(), &thread))
    if (thread.th32OwnerProcessID == pid)
      (void)::PostThreadMessageW(thread.th32ThreadID, WM_USER + 1, SERVICE_CONTROL_SHUTDOWN, 0);
}

// At a shut-down of the system the process may be ended as soon as the
// service reports stopped: by then the stop handler has freed the data module,
// whose end line is in the log. The test ends the process the moment it sees
// the report, as the system may.
TEST_F(Service, ShutDownWritesTheEndLineBeforeReportingStopped) {
  ProgramCopy copy(u"svc_shutdown");
  InstallAndStart(copy);
  const String log = copy.Beside(u".log");
  ASSERT_TRUE(WaitFor([&] { return CountLines(ReadLogLines(log), u"Starting the QUILLON!") == 1; }));
  const DWORD pid = Status().dwProcessId;
  win::unique_handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(process);

  auto manager = OpenManager();
  auto service = OpenQuillon(manager);
  SERVICE_STATUS st{};
  PostShutdownControl(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Bound(15000));
  while (::QueryServiceStatus(service.get(), &st) && st.dwCurrentState != SERVICE_STOPPED &&
         std::chrono::steady_clock::now() < deadline) {
  }
  ::TerminateProcess(process.get(), 1);
  ASSERT_EQ(st.dwCurrentState, DWORD(SERVICE_STOPPED));
  ::WaitForSingleObject(process.get(), Bound(5000));
  EXPECT_EQ(CountLines(ReadLogLines(log), u"Ending the QUILLON!"), 1u);
}

// An installer closes running programs through the Restart Manager (or the
// user's session ends): the run beside the service ends without restarting
// the service, which the installer stops and starts itself.
TEST_F(Service, DesktopRunBesideTheServiceEndsWithTheSessionWithoutARestart) {
  ProgramCopy copy(u"svc_endsession");
  InstallAndStart(copy);
  const DWORD servicePid = Status().dwProcessId;
  const struct {
    const char* name;
    DWORD reason;
  } cases[] = {{"an installer closes it", ENDSESSION_CLOSEAPP}, {"log-off", ENDSESSION_LOGOFF}, {"shut-down", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Process desktop(copy.ExePath());
    HWND form = WaitForMainWindow(desktop.Id());
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(::PostMessageW(form, WM_QUERYENDSESSION, 0, LPARAM(c.reason)));
    ASSERT_TRUE(::PostMessageW(form, WM_ENDSESSION, TRUE, LPARAM(c.reason)));
    DWORD code = 99;
    ASSERT_TRUE(desktop.WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(State(), DWORD(SERVICE_RUNNING));
    EXPECT_EQ(Status().dwProcessId, servicePid) << "the service was restarted";
  }
}

TEST_F(Service, DesktopRunBesideTheServiceRestartsItAtExit) {
  ProgramCopy copy(u"svc_beside");
  InstallAndStart(copy);
  const DWORD servicePid = Status().dwProcessId;

  Process desktop(copy.ExePath());
  HWND form = WaitForShownWindow(desktop.Id());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(State(), DWORD(SERVICE_RUNNING));

  ASSERT_TRUE(ClickButton(form, u"&Exit"));
  // Nothing of the run stays on screen while the service restarts.
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(form); }));
  DWORD code = 99;
  ASSERT_TRUE(desktop.WaitExit(45000, &code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  EXPECT_NE(Status().dwProcessId, servicePid);

  // Service, desktop run, restarted service: every line of all three is kept.
  const String log = copy.Beside(u".log");
  ASSERT_TRUE(WaitFor([&] { return CountLines(ReadLogLines(log), u"Starting the QUILLON!") == 3; }));
  ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  auto lines = ReadLogLines(log);
  EXPECT_EQ(lines.size(), 9u);
  EXPECT_EQ(CountLines(lines, kBanner), 3u);
  EXPECT_EQ(CountLines(lines, u"Starting the QUILLON!"), 3u);
  EXPECT_EQ(CountLines(lines, u"Ending the QUILLON!"), 3u);
}

TEST_F(Service, StartedByHandWhileStartPendingTakesTheServiceRoleAndLogsTheFailure) {
  ProgramCopy copy(u"svc_pending");
  RegisterStandIn(copy.Folder(), u"startpending");
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(WaitState(SERVICE_START_PENDING));

  const String events = copy.Folder() + u"events.txt";
  platform::DeleteFileAt(events);
  ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", W(events));
  Process p(copy.ExePath());
  ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", nullptr);
  DWORD code = 99;
  ASSERT_TRUE(p.WaitExit(15000, &code));

  const auto entries = ReadEvents(events);
  ASSERT_EQ(entries.size(), 1u);
  const svc::EventKind& kind = svc::events::DispatcherNotConnected;
  EXPECT_EQ(entries[0].id, kind.id);
  EXPECT_EQ(entries[0].severity, "error");
  EXPECT_EQ(entries[0].category, unsigned(kind.category));
  ASSERT_EQ(entries[0].strings.size(), 1u);
  // The data is the system's own text of the error, nothing of ours.
  EXPECT_EQ(entries[0].strings[0], Trim(platform::SysErrorMessage(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)));
  // Neither a window nor a log: no data module was made.
  EXPECT_FALSE(platform::FileExists(copy.Beside(u".log")));
  EXPECT_EQ(State(), DWORD(SERVICE_START_PENDING));
}

TEST_F(Service, DesktopRunEndsWithTheErrorWhenTheServiceDoesNotStop) {
  struct Case {
    const char* name;
    String mode;
    DWORD stateAfterStop;
  };
  // The stand-in refuses the stop (no wait at all) or stays stop pending past
  // the bounded wait; either way the start calls fail, and the box that says
  // so stays until the user has read it.
  const Case cases[] = {{"refuses", u"refuse", SERVICE_RUNNING},
                        {"stop pending", u"stoppending", SERVICE_STOP_PENDING}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy(u"svc_nostop");
    RegisterStandIn(copy.Folder(), c.mode);
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(WaitState(SERVICE_RUNNING));

    Process desktop(copy.ExePath());
    HWND form = WaitForShownWindow(desktop.Id());
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(ClickButton(form, u"&Exit"));
    String text = TakeMessageBox(desktop, 60000);
    EXPECT_NE(text.find(u"Code: 1056."), String::npos) << ToUtf8(text);
    EXPECT_NE(text.find(platform::SysErrorMessage(ERROR_SERVICE_ALREADY_RUNNING)), String::npos) << ToUtf8(text);
    EXPECT_EQ(State(), c.stateAfterStop);
    DWORD code = 0;
    ASSERT_TRUE(desktop.WaitExit(15000, &code));
    EXPECT_NE(code, 0u);
    RemoveService(releaseFile_);
    releaseFile_.clear();
  }
}

// An administrator (here the test) stops the service while two desktop runs
// are open beside it, and both end before it has finished stopping: their own
// stop requests find it already stopping. Each waits for the stop, one starts
// the service again, and the other takes that start for its own restart
// instead of reporting it as a failure.
TEST_F(Service, DesktopRunsEndingWhileTheServiceIsStoppingRestartIt) {
  ProgramCopy copy(u"svc_slowstop");
  RegisterStandIn(copy.Folder(), u"slowstop");
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  const DWORD standInPid = Status().dwProcessId;

  Process first(copy.ExePath()), second(copy.ExePath());
  const HWND forms[] = {WaitForShownWindow(first.Id()), WaitForShownWindow(second.Id())};
  ASSERT_NE(forms[0], nullptr);
  ASSERT_NE(forms[1], nullptr);

  ASSERT_EQ(Control(SERVICE_CONTROL_STOP), 0u);
  ASSERT_TRUE(WaitState(SERVICE_STOP_PENDING));
  EXPECT_EQ(Control(SERVICE_CONTROL_STOP), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL)) << "already stopping";
  for (HWND form : forms) ASSERT_TRUE(ClickButton(form, u"&Exit"));
  for (Process* p : {&first, &second}) {
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
          box = FindTopWindow(p->Id(), u"#32770", u"");
          return (box && !MessageBoxText(box).empty() && ::GetDlgItem(box, IDOK)) || !p->Running();
        },
        60000));
    if (box && p->Running()) {
      ADD_FAILURE() << ToUtf8(MessageBoxText(box));
      PressOk(box);
    }
    DWORD code = 99;
    ASSERT_TRUE(p->WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
  }
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  EXPECT_NE(Status().dwProcessId, standInPid);
}

} // namespace
