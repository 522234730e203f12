#include "e2e.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <shellapi.h>

#include "core/Platform.h"
#include "core/TextFile.h"
#include "service/ServiceControl.h"
#include "support/BmpPicture_win32.h"

namespace quillon::e2e {

unsigned Bound(unsigned timeoutMs) {
  static const unsigned scale = [] {
    const char* text = std::getenv("QUILLON_E2E_WAIT_SCALE");
    const long value = text ? std::strtol(text, nullptr, 10) : 1;
    return value > 1 ? unsigned(value) : 1u;
  }();
  return timeoutMs * scale;
}

bool WaitFor(const std::function<bool()>& done, unsigned timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Bound(timeoutMs));
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {
String CurrentFolder() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buf);
  return FromW(buf, n);
}
} // namespace

ProgramCopy::ProgramCopy(const String& folderName, const String& exeName, bool withDictionary) {
  folder_ = CurrentFolder() + u"\\" + folderName + u"\\";
  platform::ForceDirectories(folder_);
  // Start from a clean folder: no log, INI or dictionary of an earlier run.
  for (const char16_t* ext : {u".log", u".ini", u".dic"}) {
    String base = exeName.substr(0, exeName.rfind(u'.'));
    platform::DeleteFileAt(folder_ + base + ext);
  }
  exe_ = folder_ + exeName;
  ::CopyFileW(W(FromUtf8(QUILLON_EXE_PATH)), W(exe_), FALSE);
  if (withDictionary) ::CopyFileW(W(FromUtf8(QUILLON_DIC_PATH)), W(Beside(u".dic")), FALSE);
}

String ProgramCopy::Beside(const String& extension) const { return exe_.substr(0, exe_.rfind(u'.')) + extension; }

Process::Process(const String& exe, const String& args, const String& desktop) {
  String cmd = u"\"" + exe + u"\"" + (args.empty() ? String() : u" " + args);
  String desktopName = desktop;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (!desktopName.empty()) si.lpDesktop = const_cast<wchar_t*>(W(desktopName));
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(nullptr, const_cast<wchar_t*>(W(cmd)), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    process_.reset(pi.hProcess);
    ::CloseHandle(pi.hThread);
    pid_ = pi.dwProcessId;
  }
}

Process::~Process() {
  if (Running()) {
    ::TerminateProcess(process_.get(), 99);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

bool Process::Running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

bool Process::WaitExit(unsigned timeoutMs, DWORD* exitCode) {
  if (!process_ || ::WaitForSingleObject(process_.get(), Bound(timeoutMs)) != WAIT_OBJECT_0) return false;
  if (exitCode) ::GetExitCodeProcess(process_.get(), exitCode);
  return true;
}

win::unique_schandle OpenManager() {
  return win::unique_schandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

win::unique_schandle OpenQuillon(const win::unique_schandle& manager) {
  return win::unique_schandle(manager ? ::OpenServiceW(manager.get(), L"Quillon", SERVICE_ALL_ACCESS) : nullptr);
}

SERVICE_STATUS_PROCESS Status() {
  SERVICE_STATUS_PROCESS st{};
  auto manager = OpenManager();
  auto service = OpenQuillon(manager);
  DWORD needed = 0;
  if (!service ||
      !::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed))
    st = SERVICE_STATUS_PROCESS{};
  return st;
}

DWORD State() { return Status().dwCurrentState; }

bool WaitState(DWORD state, unsigned timeoutMs) {
  return WaitFor([&] { return State() == state; }, timeoutMs);
}

String ReadServiceDescription(SC_HANDLE service) {
  DWORD error = 0;
  std::vector<BYTE> buf = svc::TryQueryServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, error);
  if (buf.size() < sizeof(SERVICE_DESCRIPTIONW)) return u"";
  auto* d = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(buf.data());
  return d->lpDescription ? FromW(d->lpDescription) : u"";
}

ServiceRecovery ReadServiceRecovery(SC_HANDLE service) {
  ServiceRecovery r;
  std::vector<BYTE> buf = svc::TryQueryServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, r.error);
  if (buf.size() < sizeof(SERVICE_FAILURE_ACTIONSW)) return r;
  auto* f = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buf.data());
  r.resetSeconds = f->dwResetPeriod;
  r.rebootMessage = f->lpRebootMsg && *f->lpRebootMsg;
  r.command = f->lpCommand && *f->lpCommand;
  if (f->lpsaActions) r.actions.assign(f->lpsaActions, f->lpsaActions + f->cActions);
  return r;
}

std::string Describe(const ServiceRecovery& recovery) {
  std::string text = "reset after " + std::to_string(recovery.resetSeconds) + " s:";
  const char* sep = " ";
  for (const SC_ACTION& a : recovery.actions) {
    text += sep;
    sep = ", ";
    switch (a.Type) {
    case SC_ACTION_NONE: text += "none"; break;
    case SC_ACTION_RESTART: text += "restart"; break;
    case SC_ACTION_REBOOT: text += "reboot"; break;
    case SC_ACTION_RUN_COMMAND: text += "command"; break;
    default: text += "action " + std::to_string(a.Type);
    }
    if (a.Type != SC_ACTION_NONE || a.Delay) text += " after " + std::to_string(a.Delay) + " ms";
  }
  if (recovery.rebootMessage) text += "; a reboot message";
  if (recovery.command) text += "; a command";
  return text;
}

HiddenDesktop::HiddenDesktop() {
  station_ = ::CreateWindowStationW(L"QuillonHiddenStation", 0, WINSTA_ALL_ACCESS, nullptr);
  if (!station_) return;
  HWINSTA own = ::GetProcessWindowStation();
  if (::SetProcessWindowStation(station_)) {
    desktop_ = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    (void)::SetProcessWindowStation(own);
  }
}

HiddenDesktop::~HiddenDesktop() {
  if (desktop_) ::CloseDesktop(desktop_);
  if (station_) ::CloseWindowStation(station_);
}

bool HiddenDesktop::Visible() const {
  USEROBJECTFLAGS flags{};
  return ::GetUserObjectInformationW(station_, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
         (flags.dwFlags & WSF_VISIBLE);
}

namespace {
struct DesktopSearch {
  DWORD pid;
  const String* cls;
  HWND found;
};
BOOL CALLBACK DesktopSearchProc(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<DesktopSearch*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  wchar_t cls[64] = {};
  ::GetClassNameW(h, cls, 64);
  if (pid == s->pid && FromW(cls) == *s->cls) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}
} // namespace

HWND HiddenDesktop::FindWindowOf(DWORD pid, const String& className) const {
  DesktopSearch s{pid, &className, nullptr};
  if (desktop_) ::EnumDesktopWindows(desktop_, &DesktopSearchProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void SetLogSwitch(const String& keyName, int value) {
  win::unique_hkey key;
  String path = u"SOFTWARE\\OSTREL\\" + keyName;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
    return;
  if (value < 0) {
    ::RegDeleteValueW(key.get(), L"APP_DEBUG");
    return;
  }
  DWORD v = DWORD(value);
  ::RegSetValueExW(key.get(), L"APP_DEBUG", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

namespace {
struct FindState {
  DWORD pid;
  const String* cls;
  const String* caption;
  HWND found;
};

BOOL CALLBACK FindProc(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<FindState*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  if (s->pid && pid != s->pid) return TRUE;
  wchar_t cls[256];
  ::GetClassNameW(h, cls, 256);
  if (!s->cls->empty() && FromW(cls) != *s->cls) return TRUE;
  if (!s->caption->empty() && WindowText(h) != *s->caption) return TRUE;
  s->found = h;
  return FALSE;
}
} // namespace

HWND FindTopWindow(DWORD pid, const String& className, const String& caption) {
  FindState s{pid, &className, &caption, nullptr};
  ::EnumWindows(FindProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

String WindowText(HWND h) {
  wchar_t buf[1024];
  int n = ::GetWindowTextW(h, buf, 1024);
  return FromW(buf, size_t(n > 0 ? n : 0));
}

String MessageBoxText(HWND box) {
  HWND text = ::GetDlgItem(box, 0xFFFF);
  return text ? WindowText(text) : String();
}

String ReadTextFile(const String& path) {
  std::string bytes;
  if (platform::ReadFileBytes(path, bytes) != 0) return {};
  TextEncoding enc;
  return DecodeText(bytes, enc);
}

std::vector<String> ReadLogLines(const String& path) { return SplitLines(ReadTextFile(path)); }

std::vector<EventEntry> ReadEvents(const String& path) {
  std::vector<EventEntry> out;
  for (const String& line : ReadLogLines(path)) {
    std::vector<String> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find(u'\t', start)) != String::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    EventEntry e;
    if (fields.size() >= 3) {
      e.id = unsigned(std::wcstoul(W(fields[0]), nullptr, 10));
      e.severity = ToUtf8(fields[1]);
      e.category = unsigned(std::wcstoul(W(fields[2]), nullptr, 10));
      e.strings.assign(fields.begin() + 3, fields.end());
    }
    out.push_back(std::move(e));
  }
  return out;
}

String SystemProgram(const String& name) {
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  return (wow64 ? u"C:\\windows\\sysnative\\" : u"C:\\windows\\system32\\") + name;
}

} // namespace quillon::e2e

namespace quillon::e2e {

namespace {
BOOL CALLBACK ListProc(HWND h, LPARAM lp) {
  auto* state = reinterpret_cast<std::pair<DWORD, std::string>*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  if (pid != state->first) return TRUE;
  wchar_t cls[256];
  ::GetClassNameW(h, cls, 256);
  state->second += " " + ToUtf8(FromW(cls)) + (::IsWindowVisible(h) ? " (shown" : " (hidden");
  const String text = FromW(cls) == u"#32770" ? MessageBoxText(h) : WindowText(h);
  if (!text.empty()) state->second += ", \"" + ToUtf8(text.substr(0, 80)) + "\"";
  state->second += ")";
  return TRUE;
}

// What a process shows when a wait for its window runs out: its top-level
// windows, whether its tray icon is there, and whether it still runs.
std::string DescribeWindowsOf(DWORD pid) {
  std::pair<DWORD, std::string> state{pid, "windows:"};
  ::EnumWindows(ListProc, reinterpret_cast<LPARAM>(&state));
  if (HWND tray = FindTopWindow(pid, u"QuillonTrayIcon", u""))
    state.second += TrayIconShown(tray) ? "; tray icon shown" : "; no tray icon";
  win::unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  DWORD code = 0;
  if (!process || !::GetExitCodeProcess(process.get(), &code)) state.second += "; process gone";
  else if (code != STILL_ACTIVE) state.second += "; process ended with " + std::to_string(code);
  return state.second;
}
} // namespace

HWND WaitForMainWindow(DWORD pid, unsigned timeoutMs) {
  HWND form = nullptr, tray = nullptr;
  auto up = [&] {
    form = FindTopWindow(pid, u"QuillonForm", u"");
    if (!form || WindowText(form).find(u"  (v") == String::npos) return false;
    if (::IsWindowVisible(form)) return true;
    // Already hidden by its first activation: then its icon is there.
    if (!tray) tray = FindTopWindow(pid, u"QuillonTrayIcon", u"");
    return tray && TrayIconShown(tray);
  };
  if (WaitFor(up, timeoutMs)) return form;
  std::fprintf(stderr, "no main window of process %lu within %u ms; %s\n", static_cast<unsigned long>(pid),
               Bound(timeoutMs), DescribeWindowsOf(pid).c_str());
  return nullptr;
}

HWND WaitForShownWindow(DWORD pid) {
  HWND form = WaitForMainWindow(pid);
  if (!form) return nullptr;
  HWND tray = HideToTray(pid, form);
  return tray && RestoreFromTray(tray, form) ? form : nullptr;
}

HWND WaitForMessageBox(DWORD pid, unsigned timeoutMs) {
  HWND box = nullptr;
  bool ready = WaitFor(
      [&] {
        box = FindTopWindow(pid, u"#32770", u"");
        return box && !MessageBoxText(box).empty() && ::GetDlgItem(box, IDOK);
      },
      timeoutMs);
  return ready ? box : nullptr;
}

HWND HideToTray(DWORD pid, HWND form) {
  ::SetForegroundWindow(form);
  HWND tray = nullptr;
  // Hidden, and its icon in the notification area to bring it back.
  const bool inTray = WaitFor([&] {
    if (::IsWindowVisible(form)) return false;
    if (!tray) tray = FindTopWindow(pid, u"QuillonTrayIcon", u"");
    return tray && TrayIconShown(tray);
  });
  return inTray ? tray : nullptr;
}

bool TrayIconShown(HWND tray) {
  // The program's one icon has the id 1. A modification that changes nothing
  // succeeds only while the notification area holds the icon.
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = tray;
  nid.uID = 1;
  return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

bool RestoreFromTray(HWND tray, HWND form) {
  ::PostMessageW(tray, WM_APP + 1, 1, WM_LBUTTONDBLCLK);
  return WaitFor([&] { return ::IsWindowVisible(form) && !::IsIconic(form); });
}

void ShotOfShownWindow(HWND form, const String& path) {
  ::SetForegroundWindow(form);
  ::RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Let the window manager finish drawing the frame before the copy.
  ::Sleep(300);
  SaveWindowShot(form, path);
}

bool SaveWindowShot(HWND window, const String& path) {
  RECT r{};
  if (!::GetWindowRect(window, &r)) return false;
  win::unique_screen_dc screen(::GetDC(nullptr));
  const std::string bytes = testsupport::BmpPicture(screen.get(), r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (bytes.empty()) return false;
  return platform::WriteFileBytes(path, bytes) == 0;
}

namespace {
struct ButtonSearch {
  const String* caption;
  HWND found;
};

BOOL CALLBACK FindButtonProc(HWND h, LPARAM lp) {
  auto* st = reinterpret_cast<ButtonSearch*>(lp);
  wchar_t cls[32];
  ::GetClassNameW(h, cls, 32);
  if (SameTextAscii(FromW(cls), u"Button") && WindowText(h) == *st->caption) {
    st->found = h;
    return FALSE;
  }
  return TRUE;
}
} // namespace

int ColouredPixels(HWND window) {
  // From the screen: another process's window gives no pixels of its own.
  RECT r{};
  if (!::GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return 0;
  HDC screen = ::GetDC(nullptr);
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const COLORREF c = ::GetPixel(screen, x, y);
      if (c == CLR_INVALID) continue;
      const int red = GetRValue(c), green = GetGValue(c), blue = GetBValue(c);
      if (std::max({red, green, blue}) - std::min({red, green, blue}) > 60) ++count;
    }
  ::ReleaseDC(nullptr, screen);
  return count;
}

HWND FindButton(HWND form, const String& caption) {
  ButtonSearch s{&caption, nullptr};
  ::EnumChildWindows(form, FindButtonProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

bool Click(HWND button) {
  RECT r{};
  if (!button || !::GetClientRect(button, &r)) return false;
  const LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
  return ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at) && ::PostMessageW(button, WM_LBUTTONUP, 0, at);
}

bool ClickButton(HWND form, const String& caption) { return Click(FindButton(form, caption)); }

bool PressOk(HWND box) { return Click(::GetDlgItem(box, IDOK)); }

} // namespace quillon::e2e
