#pragma once
// Helpers for driving the real Quillon.exe under wine: a private copy of the
// program per test, the registry switch, windows found and clicked through
// Win32, bounded waits.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/UString.h"
#include "core/WinHandles.h"

namespace quillon::e2e {

// A wait bound stretched by QUILLON_E2E_WAIT_SCALE (the 32-bit suite sets it:
// each 32-bit process starts through an emulator and takes a minute to start).
unsigned Bound(unsigned timeoutMs);
// Waits until `done` holds or `Bound(timeoutMs)` passes; true when it held.
bool WaitFor(const std::function<bool()>& done, unsigned timeoutMs = 15000);

// A folder of its own under the test's working folder with a copy of
// Quillon.exe (optionally renamed) and, when asked, Quillon.dic beside it.
class ProgramCopy {
public:
  explicit ProgramCopy(const String& folderName, const String& exeName = u"Quillon.exe", bool withDictionary = false);
  const String& Folder() const { return folder_; }
  const String& ExePath() const { return exe_; }
  String Beside(const String& extension) const; // exe path with another extension
private:
  String folder_, exe_;
};

// A started process; killed at destruction when still running. `desktop`
// ("station\\desktop") places it on another window station's desktop.
class Process {
public:
  Process(const String& exe, const String& args = u"", const String& desktop = u"");
  ~Process();
  bool WaitExit(unsigned timeoutMs, DWORD* exitCode = nullptr);
  DWORD Id() const { return pid_; }
  HANDLE Handle() const { return process_.get(); }
  bool Running() const;

private:
  win::unique_handle process_;
  DWORD pid_ = 0;
};

// A window station of the test's own with one desktop: like a service's, it
// is not the interactive one, so nothing shown there can be seen or clicked.
class HiddenDesktop {
public:
  HiddenDesktop();
  ~HiddenDesktop();
  HiddenDesktop(const HiddenDesktop&) = delete;
  HiddenDesktop& operator=(const HiddenDesktop&) = delete;
  bool Ready() const { return desktop_ != nullptr; }
  bool Visible() const;
  // "station\\desktop", for Process.
  static String Name() { return u"QuillonHiddenStation\\Default"; }
  // A top-level window of process `pid` of that class on this desktop.
  HWND FindWindowOf(DWORD pid, const String& className) const;

private:
  HWINSTA station_ = nullptr;
  HDESK desktop_ = nullptr;
};

// The service "Quillon" with full access (the tests run as administrator).
win::unique_schandle OpenManager();
win::unique_schandle OpenQuillon(const win::unique_schandle& manager);
// Current state and process id; state 0 when the service does not exist.
SERVICE_STATUS_PROCESS Status();
DWORD State();
bool WaitState(DWORD state, unsigned timeoutMs = 15000);

// A service's optional settings as the manager answers for them.
String ReadServiceDescription(SC_HANDLE service);
struct ServiceRecovery {
  DWORD error = 0; // the query's error; wine's manager keeps no recovery (ERROR_INVALID_LEVEL)
  DWORD resetSeconds = 0;
  bool rebootMessage = false, command = false; // whether either is set
  std::vector<SC_ACTION> actions;
};
ServiceRecovery ReadServiceRecovery(SC_HANDLE service);
// "reset after N s: restart after N ms, ..., none" (plus a reboot message or
// command when set), for one readable comparison.
std::string Describe(const ServiceRecovery& recovery);
// Quillon's recovery, the same from /INSTALL and from the packages.
inline const std::string kQuillonRecovery = "reset after 86400 s: restart after 60000 ms, restart after 60000 ms, none";

// Where the service's event-log source is registered (under HKLM).
inline const String kEventLogKey = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quillon";

// HKLM\SOFTWARE\OSTREL\<key> value APP_DEBUG in the 32-bit view; a negative
// value deletes it.
void SetLogSwitch(const String& keyName, int value);

// Top-level windows of process `pid` (any process when 0) whose class and
// caption match (empty matches anything).
HWND FindTopWindow(DWORD pid, const String& className, const String& caption);
String WindowText(HWND h);
// The text of a message box (the static control 0xFFFF).
String MessageBoxText(HWND box);

String ReadTextFile(const String& path);
std::vector<String> ReadLogLines(const String& path);

// One entry of the event-log mirror (QUILLON_EVENTLOG_FILE).
struct EventEntry {
  unsigned id = 0;
  std::string severity; // "error", "warning", "information"
  unsigned category = 0;
  std::vector<String> strings;
};
// The mirror's entries in order; a line that is not an entry gives id 0.
std::vector<EventEntry> ReadEvents(const String& path);

// The system's own program `name` (msiexec.exe, reg.exe): the 64-bit one on
// 64-bit Windows also for a 32-bit test, as a user's double click would run it.
String SystemProgram(const String& name);

} // namespace quillon::e2e

namespace quillon::e2e {
// The program's main window once the run is up: the window has its final
// caption (which carries the version) and is on screen, or already hidden in
// the tray by its first activation with its icon there. Null after the bound.
HWND WaitForMainWindow(DWORD pid, unsigned timeoutMs = 15000);
// The desktop run's window on screen for good, as a user gets it: past the
// first activation (which hides it in the tray) and back from the tray.
HWND WaitForShownWindow(DWORD pid);
// A message box of process `pid` once its text and OK button are there.
HWND WaitForMessageBox(DWORD pid, unsigned timeoutMs = 15000);
// Activates the main window, which hides it in the notification area the
// first time; returns the tray icon's window (null when that did not happen).
HWND HideToTray(DWORD pid, HWND form);
// A double-click on the tray icon; true once the window is shown again.
bool RestoreFromTray(HWND tray, HWND form);
// Repaints a shown window and saves it (see SaveWindowShot).
void ShotOfShownWindow(HWND form, const String& path);
// Saves what the screen shows of `window` as a 24-bit BMP file.
bool SaveWindowShot(HWND window, const String& path);
// How many pixels of `window` the screen shows in colour (not a shade of
// grey): a button's glyph is drawn in colour, its face, frame and text are not.
int ColouredPixels(HWND window);
// A child button of `form` by its caption (null when there is none).
HWND FindButton(HWND form, const String& caption);
// Presses `button` as a user's mouse does: the button-down and button-up
// arrive through the owning thread's message loop (posted, not sent).
bool Click(HWND button);
// Clicks the button of `form` with that caption; false when there is none.
bool ClickButton(HWND form, const String& caption);
// Clicks OK on a message box.
bool PressOk(HWND box);
// True while the notification-area icon of tray window `tray` is there.
bool TrayIconShown(HWND tray);
} // namespace quillon::e2e
