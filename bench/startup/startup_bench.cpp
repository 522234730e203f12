// Median time from process start to (a) the desktop window shown and (b) the
// service reporting running, for Quillon.exe and for minimal programs that do
// only that, in the same wine prefix. Prints the figures and the ratios.
//
//   startup_bench [runs]        (run under wine; see bench/startup/run.sh)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring Widen(const char* s) {
  std::wstring w;
  while (*s) w += wchar_t(static_cast<unsigned char>(*s++));
  return w;
}

std::wstring Folder() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buf);
  std::wstring f(buf, n);
  f += L"\\startup-bench\\";
  ::CreateDirectoryW(f.c_str(), nullptr);
  return f;
}

std::wstring CopyInto(const std::wstring& folder, const char* from, const wchar_t* name) {
  std::wstring to = folder + name;
  if (!::CopyFileW(Widen(from).c_str(), to.c_str(), FALSE)) {
    std::fwprintf(stderr, L"cannot copy %hs\n", from);
    std::exit(2);
  }
  return to;
}

bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    ::Sleep(1);
  }
  return true;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Search {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK FindProc(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  wchar_t cls[64];
  ::GetClassNameW(h, cls, 64);
  if (pid == s->pid && std::wcscmp(cls, s->cls) == 0) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

HWND FindWindowOf(DWORD pid, const wchar_t* cls) {
  Search s{pid, cls, nullptr};
  ::EnumWindows(FindProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// One start of `exe` to its window shown; -1 on failure.
double DesktopStart(const std::wstring& exe, const wchar_t* cls, const std::function<bool(HWND)>& shown) {
  std::wstring cmd = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  auto t0 = Clock::now();
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  HWND h = nullptr;
  bool ok = WaitUntil([&] { return (h = FindWindowOf(pi.dwProcessId, cls)) && shown(h); }, 30000);
  double ms = Ms(Clock::now() - t0);
  if (h) ::PostMessageW(h, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  return ok ? ms : -1;
}

struct Manager {
  SC_HANDLE h = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ~Manager() {
    if (h) ::CloseServiceHandle(h);
  }
};

DWORD QueryState(SC_HANDLE s, DWORD* pid = nullptr) {
  SERVICE_STATUS_PROCESS st{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed)) return 0;
  if (pid) *pid = st.dwProcessId;
  return st.dwCurrentState;
}

// One start of the service `name` to running, then a stop and the end of its
// process; -1 on failure.
double ServiceStart(const wchar_t* name) {
  Manager m;
  SC_HANDLE s = ::OpenServiceW(m.h, name, SERVICE_ALL_ACCESS);
  if (!s) return -1;
  auto t0 = Clock::now();
  bool ok = ::StartServiceW(s, 0, nullptr) && WaitUntil([&] { return QueryState(s) == SERVICE_RUNNING; }, 30000);
  double ms = Ms(Clock::now() - t0);
  DWORD pid = 0;
  QueryState(s, &pid);
  HANDLE process = pid ? ::OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
  SERVICE_STATUS st{};
  ::ControlService(s, SERVICE_CONTROL_STOP, &st);
  WaitUntil([&] { return QueryState(s) == SERVICE_STOPPED; }, 30000);
  if (process) {
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
  }
  ::CloseServiceHandle(s);
  return ok ? ms : -1;
}

DWORD RunToEnd(const std::wstring& exe, const wchar_t* args) {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
  ::WaitForSingleObject(pi.hProcess, 30000);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  return code;
}

void DeleteServiceNamed(const wchar_t* name) {
  Manager m;
  SC_HANDLE s = ::OpenServiceW(m.h, name, SERVICE_ALL_ACCESS);
  if (!s) return;
  ::DeleteService(s);
  ::CloseServiceHandle(s);
}

struct Figures {
  std::vector<double> ours, ref;
};

// Runs the two alternately, so that a drift of the machine's load weighs on
// both alike; a warm-up run of each first.
Figures Compare(int runs, const std::function<double()>& ours, const std::function<double()>& ref) {
  Figures f;
  ours();
  ref();
  for (int i = 0; i < runs; ++i) {
    for (auto [fn, out] : {std::pair{&ours, &f.ours}, std::pair{&ref, &f.ref}}) {
      double ms = (*fn)();
      if (ms < 0) {
        std::fwprintf(stderr, L"a run failed\n");
        std::exit(3);
      }
      out->push_back(ms);
    }
  }
  return f;
}

void Print(const wchar_t* what, const Figures& f) {
  const double a = Median(f.ours), b = Median(f.ref);
  std::wprintf(L"%-26ls Quillon %8.1f ms   minimal %8.1f ms   ratio %.2f\n", what, a, b, b > 0 ? a / b : 0.0);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 9;
  const std::wstring folder = Folder();
  const std::wstring quillon = CopyInto(folder, QUILLON_EXE_PATH, L"Quillon.exe");
  const std::wstring minWindow = CopyInto(folder, MIN_WINDOW_PATH, L"MinimalWindow.exe");
  const std::wstring minService = CopyInto(folder, MIN_SERVICE_PATH, L"MinimalService.exe");

  {
    Manager m;
    SC_HANDLE existing = ::OpenServiceW(m.h, L"Quillon", SERVICE_QUERY_STATUS);
    if (existing) {
      ::CloseServiceHandle(existing);
      std::fwprintf(stderr, L"a \"Quillon\" service is installed already: remove it first\n");
      return 2;
    }
  }

  // (a) Desktop: the guarded desktop run, window shown with its caption set.
  auto quillonShown = [](HWND h) {
    wchar_t text[256];
    ::GetWindowTextW(h, text, 256);
    return std::wcsstr(text, L"  (v") != nullptr;
  };
  auto minimalShown = [](HWND h) { return ::IsWindowVisible(h) != FALSE; };
  Figures desktop = Compare(runs, [&] { return DesktopStart(quillon, L"QuillonForm", quillonShown); },
                            [&] { return DesktopStart(minWindow, L"MinimalForm", minimalShown); });

  // (b) Service: StartServiceW to the state running.
  if (RunToEnd(quillon, L"/INSTALL /SILENT") != 0) {
    std::fwprintf(stderr, L"install failed\n");
    return 2;
  }
  // The minimal service has the program's own type: own process, interactive.
  const std::wstring minPath = L"\"" + minService + L"\"";
  const wchar_t* kMinimal = L"QuillonBenchMinimal";
  {
    Manager m;
    SC_HANDLE s = ::CreateServiceW(m.h, kMinimal, kMinimal, SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_DEMAND_START,
                                   SERVICE_ERROR_NORMAL, minPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (s) ::CloseServiceHandle(s);
  }
  Figures service = Compare(runs, [] { return ServiceStart(L"Quillon"); }, [&] { return ServiceStart(kMinimal); });
  RunToEnd(quillon, L"/UNINSTALL /SILENT");
  DeleteServiceNamed(kMinimal);

  std::wprintf(L"median of %d runs\n", runs);
  Print(L"desktop window shown", desktop);
  Print(L"service reporting running", service);
  return 0;
}
