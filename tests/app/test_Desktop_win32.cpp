// The desktop roles of the real program: the log it writes, the single
// instance guard, and the tray window's life cycle.
#include <gtest/gtest.h>

#include "core/Platform.h"
#include "core/ScopeExit.h"
#include "core/UString.h"
#include "e2e.h"
#include "service/EventTable.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <set>

using namespace quillon;
using namespace quillon::e2e;

namespace {

const String kKey = u"QUILLON";

HWND WaitForForm(const Process& p) { return WaitForMainWindow(p.Id()); }

class Desktop : public ::testing::Test {
protected:
  void TearDown() override { SetLogSwitch(kKey, -1); }
};

// "<time stamp right-aligned in 20>: <text>"
void ExpectLogLine(const String& line, const String& text) {
  SCOPED_TRACE(ToUtf8(line));
  ASSERT_GE(line.size(), 22u + text.size());
  EXPECT_EQ(line.substr(line.size() - text.size() - 2), u": " + text);
  const String stamp = line.substr(0, line.size() - text.size() - 2);
  EXPECT_GE(stamp.size(), 20u);
  EXPECT_NE(Trim(stamp), u"");
  if (stamp.size() > 20) {
    EXPECT_NE(stamp[0], u' ');
  }
}

TEST_F(Desktop, LogSwitchOnWritesTheBannerAndTheEndLine) {
  SetLogSwitch(kKey, 1);
  ProgramCopy copy(u"desktop_log");
  {
    Process p(copy.ExePath());
    HWND form = WaitForForm(p);
    ASSERT_NE(form, nullptr);
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(p.WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
  }
  auto lines = ReadLogLines(copy.Beside(u".log"));
  ASSERT_EQ(lines.size(), 3u);
  ExpectLogLine(lines[0], String(66, u'='));
  ExpectLogLine(lines[1], u"Starting the QUILLON!");
  ExpectLogLine(lines[2], u"Ending the QUILLON!");
}

TEST_F(Desktop, LogSwitchOffOrAbsentWritesNoLog) {
  for (int value : {0, -1}) {
    SCOPED_TRACE(value);
    SetLogSwitch(kKey, value);
    ProgramCopy copy(u"desktop_nolog");
    Process p(copy.ExePath());
    HWND form = WaitForForm(p);
    ASSERT_NE(form, nullptr);
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(p.WaitExit(15000));
    EXPECT_FALSE(platform::FileExists(copy.Beside(u".log")));
  }
}

TEST_F(Desktop, SecondStartShowsTheMessageAndEnds) {
  ProgramCopy copy(u"desktop_twice");
  Process first(copy.ExePath());
  HWND form = WaitForForm(first);
  ASSERT_NE(form, nullptr);

  Process second(copy.ExePath());
  HWND box = WaitForMessageBox(second.Id());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(WindowText(box), u"Quillon");
  EXPECT_EQ(MessageBoxText(box), u"O Quillon já está a correr");
  ASSERT_TRUE(PressOk(box));
  DWORD code = 99;
  ASSERT_TRUE(second.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(first.Running());
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_TRUE(first.WaitExit(15000));
}

// Two starts at the same moment: both find no guard to open, both create it.
// Exactly one may take the desktop run, in every round.
TEST_F(Desktop, TwoStartsAtTheSameMomentGiveOneInstance) {
  const String exe = FromUtf8(QUILLON_INSTANCE_GUARD_PATH);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const String id = u"QuillonRace" + IntToStr(int(::GetCurrentProcessId())) + u"_" + IntToStr(round);
    win::unique_handle go(::CreateEventW(nullptr, TRUE, FALSE, W(id + u"_go")));
    win::unique_handle ready(::CreateSemaphoreW(nullptr, 0, 2, W(id + u"_ready")));
    win::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, W(id + u"_release")));
    ASSERT_TRUE(go && ready && release);
    const String args = id + u" " + id + u"_go " + id + u"_ready " + id + u"_release";
    Process a(exe, args), b(exe, args);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::WaitForSingleObject(ready.get(), Bound(15000)), WAIT_OBJECT_0);
    ::SetEvent(go.get());
    // The loser ends at once; the winner holds the guard until released.
    HANDLE both[] = {a.Handle(), b.Handle()};
    const DWORD first = ::WaitForMultipleObjects(2, both, FALSE, 15000);
    ASSERT_LT(first - WAIT_OBJECT_0, 2u) << "neither start saw the other";
    ::SetEvent(release.get());
    DWORD codeA = 99, codeB = 99;
    ASSERT_TRUE(a.WaitExit(15000, &codeA));
    ASSERT_TRUE(b.WaitExit(15000, &codeB));
    EXPECT_EQ(codeA + codeB, 1u) << codeA << " " << codeB;
  }
}

TEST_F(Desktop, TrayWindowLifeCycle) {
  SetLogSwitch(kKey, 1);
  ProgramCopy copy(u"desktop_tray");
  Process p(copy.ExePath());
  HWND form = WaitForForm(p);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(WindowText(form), u"Quillon  (v" QUILLON_VERSION_TEXT u")");

  // The first activation hides the window in the notification area.
  HWND tray = HideToTray(p.Id(), form);
  ASSERT_NE(tray, nullptr);

  // A double-click on the icon brings it back, and activation no longer hides it.
  ASSERT_TRUE(RestoreFromTray(tray, form));
  // The shown window, for a look: build/win64/tests/app/quillon-window.bmp.
  ShotOfShownWindow(form, u"quillon-window.bmp");
  EXPECT_TRUE(::IsWindowVisible(form));

  // Apply stores the geometry and keeps the window in place.
  RECT before{};
  ::GetWindowRect(form, &before);
  ASSERT_TRUE(ClickButton(form, u"&Apply"));
  String ini;
  EXPECT_TRUE(WaitFor([&] {
    ini = ReadTextFile(copy.Beside(u".ini"));
    return ini.find(u"Top=") != String::npos;
  })) << ToUtf8(ini);
  RECT after{};
  ::GetWindowRect(form, &after);
  EXPECT_TRUE(::IsWindowVisible(form));
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
  EXPECT_NE(ini.find(u"[FORM_QUILLON_CONFIG]"), String::npos) << ToUtf8(ini);
  for (auto key : {u"ScrWidth=", u"ScrHeight=", u"WindowState=1", u"Width=", u"Height=", u"Left=", u"Top="})
    EXPECT_NE(ini.find(key), String::npos) << ToUtf8(key);

  // OK stores it and hides the window again, with its icon back in the tray.
  platform::DeleteFileAt(copy.Beside(u".ini"));
  ASSERT_TRUE(ClickButton(form, u"&OK"));
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(form) && TrayIconShown(tray); }));
  EXPECT_NE(ReadTextFile(copy.Beside(u".ini")).find(u"[FORM_QUILLON_CONFIG]"), String::npos);

  // Back again, then Exit ends the run and takes the icon away.
  ASSERT_TRUE(RestoreFromTray(tray, form));
  EXPECT_FALSE(TrayIconShown(tray));
  ASSERT_TRUE(ClickButton(form, u"&Exit"));
  DWORD code = 99;
  ASSERT_TRUE(p.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  auto lines = ReadLogLines(copy.Beside(u".log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(u": Ending the QUILLON!"), String::npos);
}

// The notification area refuses the icon (here because it already holds one
// under the program's tray window and id): OK reports it, and the window stays
// where the user can reach it instead of vanishing without a way back.
TEST_F(Desktop, WindowStaysOnScreenWhenTheTrayRefusesItsIcon) {
  ProgramCopy copy(u"desktop_notray");
  Process p(copy.ExePath());
  HWND form = WaitForForm(p);
  ASSERT_NE(form, nullptr);
  HWND tray = HideToTray(p.Id(), form);
  ASSERT_NE(tray, nullptr);
  ASSERT_TRUE(RestoreFromTray(tray, form));

  NOTIFYICONDATAW taken{};
  taken.cbSize = sizeof taken;
  taken.hWnd = tray;
  taken.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_ADD, &taken));
  ASSERT_TRUE(ClickButton(form, u"&OK"));
  HWND box = WaitForMessageBox(p.Id());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(MessageBoxText(box), u"Cannot create shell notification icon.");
  ASSERT_TRUE(PressOk(box));
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(box); }));
  EXPECT_TRUE(::IsWindowVisible(form));

  // With the place free again, OK hides it in the tray as usual.
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &taken));
  ASSERT_TRUE(ClickButton(form, u"&OK"));
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(form) && TrayIconShown(tray); }));
  ASSERT_TRUE(RestoreFromTray(tray, form));
  ASSERT_TRUE(ClickButton(form, u"&Exit"));
  DWORD code = 99;
  ASSERT_TRUE(p.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}

// Explorer restarts while the window is hidden in the tray, and its
// notification area will not take the icon back (here because another icon
// holds its place): after its tries the window comes back on screen instead
// of staying hidden with no way to reach it.
TEST_F(Desktop, WindowComesBackWhenItsIconCannotReturnAfterExplorerRestarts) {
  ProgramCopy copy(u"desktop_trayrestart");
  Process p(copy.ExePath());
  HWND form = WaitForForm(p);
  ASSERT_NE(form, nullptr);
  HWND tray = HideToTray(p.Id(), form);
  ASSERT_NE(tray, nullptr);

  NOTIFYICONDATAW slot{};
  slot.cbSize = sizeof slot;
  slot.hWnd = tray;
  slot.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &slot));
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_ADD, &slot));
  ASSERT_TRUE(::PostMessageW(tray, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(form) && !::IsIconic(form); }, 30000));
  EXPECT_EQ(FindTopWindow(p.Id(), u"#32770", u""), nullptr) << "no error box";

  // With the place free again, OK hides it in the tray as usual.
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &slot));
  ASSERT_TRUE(ClickButton(form, u"&OK"));
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(form) && TrayIconShown(tray); }));
  ASSERT_TRUE(RestoreFromTray(tray, form));
  ASSERT_TRUE(ClickButton(form, u"&Exit"));
  DWORD code = 99;
  ASSERT_TRUE(p.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}

TEST_F(Desktop, RenamedProgramUsesItsOwnDictionaryInTheSystemLanguage) {
  ProgramCopy copy(u"desktop_renamed", u"Agent.exe");
  const char* dic =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DICTIONARY>\n"
      "<E><NATIVE>&amp;Exit</NATIVE><TRANS><PT-PT>&amp;Sair</PT-PT><EN-GB>&amp;Leave</EN-GB></TRANS></E>\n"
      "<E><NATIVE>Quillon</NATIVE><TRANS><PT-PT>Quillon PT</PT-PT><EN-GB>Agent Q</EN-GB></TRANS></E>\n"
      "</DICTIONARY>\n";
  ASSERT_EQ(platform::WriteFileBytes(copy.Beside(u".dic"), dic), 0u);
  Process p(copy.ExePath());
  HWND form = WaitForForm(p);
  ASSERT_NE(form, nullptr);
  // wine's default session is English: the EN-GB texts are taken.
  EXPECT_EQ(WindowText(form), u"Agent Q  (v" QUILLON_VERSION_TEXT u")");
  EXPECT_NE(FindButton(form, u"&Leave"), nullptr);
  EXPECT_NE(FindButton(form, u"&OK"), nullptr);
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.WaitExit(15000));
}

TEST_F(Desktop, BadDictionaryIsReportedAndTheWindowStillComes) {
  ProgramCopy copy(u"desktop_baddic");
  ASSERT_EQ(platform::WriteFileBytes(copy.Beside(u".dic"), "<DICTIONARY><E></X></DICTIONARY>"), 0u);
  Process p(copy.ExePath());
  HWND box = WaitForMessageBox(p.Id());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(MessageBoxText(box), u"Invalid dictionary!");
  ASSERT_TRUE(PressOk(box));
  HWND form = WaitForForm(p);
  ASSERT_NE(form, nullptr);
  EXPECT_NE(FindButton(form, u"&Exit"), nullptr);
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.WaitExit(15000));
}

// The window lays itself out again on every dpi change, so it is declared
// per-monitor (v2) aware; systems before Windows 10 1703 know only dpiAware,
// where "true" keeps it system aware (laid out once at the system's dpi).
TEST_F(Desktop, ManifestDeclaresPerMonitorV2DpiAwareness) {
  ProgramCopy copy(u"desktop_manifest");
  win::unique_hmodule exe(::LoadLibraryExW(W(copy.ExePath()), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(exe);
  HRSRC found = ::FindResourceW(exe.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = ::LoadResource(exe.get(), found);
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(exe.get(), found));
  const auto element = [&](const std::string& name) {
    const size_t open = manifest.find("<" + name + " "), close = manifest.find("</" + name + ">");
    if (open == std::string::npos || close == std::string::npos) return std::string("(none)");
    const size_t start = manifest.find('>', open) + 1;
    return manifest.substr(start, close - start);
  };
  EXPECT_EQ(element("dpiAwareness"), "PerMonitorV2");
  EXPECT_EQ(element("dpiAware"), "true");
}

// ---------------------------------------------------------------- where nobody can see a box

// The ODBC driver manager disabled for one program name, through wine's
// per-program DLL overrides (its loader reads WINE variables from its own
// environment, not from the Windows environment a test could give it).
class DriverManagerDisabled {
public:
  explicit DriverManagerDisabled(const String& exeName) : key_(u"Software\\Wine\\AppDefaults\\" + exeName) {
    win::unique_hkey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, W(key_ + u"\\DllOverrides"), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          key.put(), nullptr) == ERROR_SUCCESS)
      ok_ = ::RegSetValueExW(key.get(), L"odbc32", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t)) ==
            ERROR_SUCCESS;
  }
  ~DriverManagerDisabled() { ::RegDeleteTreeW(HKEY_CURRENT_USER, W(key_)); }
  DriverManagerDisabled(const DriverManagerDisabled&) = delete;
  DriverManagerDisabled& operator=(const DriverManagerDisabled&) = delete;
  bool Ready() const { return ok_; }

private:
  String key_;
  bool ok_ = false;
};

// The ODBC driver manager cannot be loaded, so the start of the libraries fails. On the
// user's desktop that is a box; where nobody can see one (a service's window
// station, stood in for here by a window station of the test's own, since
// wine shows every service on the user's desktop) the run ends at once with
// exit code 1 and the reason in the event log, instead of waiting for a click
// while the service manager times out.
TEST_F(Desktop, StartFailureIsReportedWhereSomeoneCanSeeIt) {
  HiddenDesktop hidden;
  ASSERT_TRUE(hidden.Ready());
  ASSERT_FALSE(hidden.Visible());
  DriverManagerDisabled noDriver(u"QuillonNoDriver.exe");
  ASSERT_TRUE(noDriver.Ready());
  ProgramCopy copy(u"desktop_nodriver", u"QuillonNoDriver.exe");
  const String events = copy.Folder() + u"events.txt";
  platform::DeleteFileAt(events);
  ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", W(events));
  ScopeExit noEventFile([] { ::SetEnvironmentVariableW(L"QUILLON_EVENTLOG_FILE", nullptr); });
  const String reason = u"Quillon could not start:";

  {
    Process p(copy.ExePath(), u"", HiddenDesktop::Name());
    DWORD code = 99;
    ASSERT_TRUE(p.WaitExit(15000, &code)) << "waits on a box nobody sees";
    EXPECT_EQ(code, 1u);
    const auto entries = ReadEvents(events);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, svc::events::StartupFailed.id);
    EXPECT_EQ(entries[0].severity, "error");
    EXPECT_EQ(entries[0].category, unsigned(svc::EventCategory::StartUp));
    // The reason alone is the data; the sentence around it is the message table's.
    ASSERT_EQ(entries[0].strings.size(), 1u);
    EXPECT_FALSE(entries[0].strings[0].empty());
    EXPECT_EQ(entries[0].strings[0].find(reason), String::npos) << ToUtf8(entries[0].strings[0]);
  }
  platform::DeleteFileAt(events);
  {
    Process p(copy.ExePath());
    HWND box = WaitForMessageBox(p.Id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box).rfind(reason, 0), 0u) << ToUtf8(MessageBoxText(box));
    ASSERT_TRUE(PressOk(box));
    DWORD code = 99;
    ASSERT_TRUE(p.WaitExit(15000, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(platform::FileExists(events));
  }
}

// ---------------------------------------------------------------- no code patch

std::string ReadBytes(const String& path) {
  std::string bytes;
  if (FILE* f = ::_wfopen(W(path), L"rb")) {
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

template <class T>
T At(const std::string& image, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= image.size()) std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

// The program's own module in process `pid`.
// Where the program's image is loaded: the first module of its process, or,
// where the module list cannot be taken (32-bit wine under emulation), its
// preferred base when an image starts there.
const uint8_t* ModuleBase(DWORD pid, HANDLE process, ULONG_PTR preferred) {
  win::unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
  MODULEENTRY32W module{};
  module.dwSize = sizeof module;
  if (snapshot && ::Module32FirstW(snapshot.get(), &module)) return module.modBaseAddr;
  MEMORY_BASIC_INFORMATION info{};
  const auto* base = reinterpret_cast<const uint8_t*>(preferred);
  if (::VirtualQueryEx(process, base, &info, sizeof info) == sizeof info && info.Type == MEM_IMAGE &&
      info.AllocationBase == base)
    return base;
  return nullptr;
}

// Every byte of the program's code in the running process is the byte of its
// file, except where the loader applies a base relocation. Windows' exploit
// protection (Arbitrary Code Guard) forbids changing loaded code, and
// endpoint protection flags it: the program must translate its texts without
// a patch. Checked after the start-up (the window is up, the dictionary
// active), when a patch would have been written; the restored page protection
// of a patch would not show it, the bytes do.
TEST_F(Desktop, ProgramRunsItsCodeUnchanged) {
  ProgramCopy copy(u"desktop_code", u"Quillon.exe", true);
  const std::string file = ReadBytes(copy.ExePath());
  ASSERT_GT(file.size(), 4096u);
  // The library's code-patching class is not even linked in.
  const char16_t hookText[] = u"in THook was nil";
  EXPECT_EQ(file.find(std::string(reinterpret_cast<const char*>(hookText), sizeof hookText - 2)), std::string::npos);

  const auto ntOffset = size_t(At<IMAGE_DOS_HEADER>(file, 0).e_lfanew);
  const auto nt = At<IMAGE_NT_HEADERS>(file, ntOffset);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR_MAGIC) << "the test and the program differ in bitness";
  const size_t sectionsOffset =
      ntOffset + offsetof(IMAGE_NT_HEADERS, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections;
  for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i)
    sections.push_back(At<IMAGE_SECTION_HEADER>(file, sectionsOffset + i * sizeof(IMAGE_SECTION_HEADER)));
  const auto fileOffset = [&](DWORD rva) -> size_t {
    for (const auto& s : sections)
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return s.PointerToRawData + (rva - s.VirtualAddress);
    return file.size();
  };
  // The bytes a relocation may change when the image is not at its preferred base.
  std::set<DWORD> relocated;
  const IMAGE_DATA_DIRECTORY relocs = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  for (DWORD done = 0; done + sizeof(IMAGE_BASE_RELOCATION) <= relocs.Size;) {
    const auto block = At<IMAGE_BASE_RELOCATION>(file, fileOffset(relocs.VirtualAddress + done));
    if (block.SizeOfBlock < sizeof block) break;
    for (DWORD e = sizeof block; e + 2 <= block.SizeOfBlock; e += 2) {
      const WORD entry = At<WORD>(file, fileOffset(relocs.VirtualAddress + done + e));
      const int width = entry >> 12 == IMAGE_REL_BASED_DIR64 ? 8 : entry >> 12 == IMAGE_REL_BASED_HIGHLOW ? 4 : 0;
      for (int i = 0; i < width; ++i) relocated.insert(block.VirtualAddress + (entry & 0xFFF) + i);
    }
    done += block.SizeOfBlock;
  }

  Process p(copy.ExePath());
  ASSERT_NE(WaitForMainWindow(p.Id()), nullptr);
  const uint8_t* base = ModuleBase(p.Id(), p.Handle(), ULONG_PTR(nt.OptionalHeader.ImageBase));
  if (!base) GTEST_SKIP() << "this system tells neither the program's modules nor an image at its preferred base";
  size_t compared = 0;
  for (const auto& s : sections) {
    if (!(s.Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
    const DWORD size = std::min(s.Misc.VirtualSize, s.SizeOfRawData);
    std::string loaded(size, '\0');
    SIZE_T read = 0;
    ASSERT_TRUE(::ReadProcessMemory(p.Handle(), base + s.VirtualAddress, loaded.data(), size, &read));
    ASSERT_EQ(read, size);
    // Under the 32-bit emulation here the module list is not available, and
    // the memory at the preferred base shows a file's DOS header where the
    // code starts: a view that is not the image, so nothing can be compared.
    if (loaded.compare(0, 2, "MZ") == 0 && file.compare(s.PointerToRawData, 2, "MZ") != 0)
      GTEST_SKIP() << "this system's view of the program's memory is not its image";
    for (DWORD i = 0; i < size; ++i) {
      const DWORD rva = s.VirtualAddress + i;
      if (loaded[i] != file[s.PointerToRawData + i] && !relocated.count(rva)) {
        ADD_FAILURE() << "code changed at offset 0x" << std::hex << rva << " of the image";
        break;
      }
    }
    compared += size;
    MEMORY_BASIC_INFORMATION info{};
    for (const uint8_t* at = base + s.VirtualAddress; at < base + s.VirtualAddress + size;
         at = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize) {
      ASSERT_NE(::VirtualQueryEx(p.Handle(), at, &info, sizeof info), 0u);
      EXPECT_TRUE(info.Protect == PAGE_EXECUTE_READ || info.Protect == PAGE_EXECUTE)
          << "protection " << info.Protect << " at offset 0x" << std::hex << (at - base);
    }
  }
  EXPECT_GT(compared, 4096u);
}

} // namespace
