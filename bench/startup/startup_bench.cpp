// Best and median time from process start to (a) the desktop window shown and (b) the
// service reporting running, for Quillon.exe, for minimal programs that do
// only that, and for the same minimal programs when they also make the role
// decision of Quillon.exe (two service state queries; the instance guard on the
// desktop; the dispatcher beside a message loop in the service), in the same
// wine prefix. Prints the figures and the ratios. The desktop start is also
// set beside a minimal program that shows the same controls (no target: it
// tells Quillon's own cost apart from what the controls cost).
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

double Median(const std::vector<double>& runs) {
  std::vector<double> v = runs;
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The best run is the one least disturbed by a busy machine, the median the
// typical one; both are printed.
const struct {
  const wchar_t* name;
  double (*pick)(const std::vector<double>&);
} kStatistics[] = {{L"best", Best}, {L"median", Median}};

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

// The reference services have the program's own type: own process, interactive.
void CreateReferenceService(const wchar_t* name, const std::wstring& exe) {
  const std::wstring path = L"\"" + exe + L"\"";
  Manager m;
  SC_HANDLE s = ::CreateServiceW(m.h, name, name, SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (s) ::CloseServiceHandle(s);
}

// Start times of Quillon and of each reference program.
struct Figures {
  std::vector<double> ours;
  std::vector<std::vector<double>> refs;
};

// Runs them in turn, so that a drift of the machine's load weighs on all
// alike; a warm-up run of each first.
Figures Compare(int runs, const std::function<double()>& ours, const std::vector<std::function<double()>>& refs) {
  Figures f;
  f.refs.resize(refs.size());
  ours();
  for (auto& r : refs) r();
  auto take = [](const std::function<double()>& fn, std::vector<double>& out) {
    double ms = fn();
    if (ms < 0) {
      std::fwprintf(stderr, L"a run failed\n");
      std::exit(3);
    }
    out.push_back(ms);
  };
  for (int i = 0; i < runs; ++i) {
    take(ours, f.ours);
    for (size_t k = 0; k < refs.size(); ++k) take(refs[k], f.refs[k]);
  }
  return f;
}

// Best and median of each, the ratios, and every run.
void Print(const wchar_t* what, const Figures& f) {
  for (const auto& [name, pick] : kStatistics) {
    const double ours = pick(f.ours), minimal = pick(f.refs[0]), decision = pick(f.refs[1]);
    auto ratio = [&](double ref) { return ref > 0 ? ours / ref : 0.0; };
    std::wprintf(L"%-26ls %-6ls Quillon %7.1f ms   minimal %7.1f ms (ratio %.2f)   minimal with the role decision "
                 L"%7.1f ms (ratio %.2f)\n",
                 what, name, ours, minimal, ratio(minimal), decision, ratio(decision));
  }
  if (f.refs.size() > 2)
    for (const auto& [name, pick] : kStatistics) {
      const double ours = pick(f.ours), controls = pick(f.refs[2]);
      std::wprintf(L"%-26ls %-6ls Quillon %7.1f ms   minimal with the decision and the same controls %7.1f ms "
                   L"(ratio %.2f)\n",
                   what, name, ours, controls, controls > 0 ? ours / controls : 0.0);
    }
  std::wprintf(L"%-26ls runs (ms): Quillon", what);
  for (double ms : f.ours) std::wprintf(L" %.0f", ms);
  std::wprintf(L"; minimal with the role decision");
  for (double ms : f.refs[1]) std::wprintf(L" %.0f", ms);
  if (f.refs.size() > 2) {
    std::wprintf(L"; with the same controls");
    for (double ms : f.refs[2]) std::wprintf(L" %.0f", ms);
  }
  std::wprintf(L"\n");
}

// The lines scripts/bench gathers (the layout of bench/bench_result.h): the
// target is against the minimal program that makes the same role decision.
void PrintResult(const wchar_t* what, const Figures& f) {
  for (const auto& [name, pick] : kStatistics) {
    const double ours = pick(f.ours), decision = pick(f.refs[1]);
    const double ratio = decision > 0 ? ours / decision : 0.0;
    std::wprintf(L"RESULT\tstart-up, %ls (%ls of %zu)\t%.1f ms\t%.1f ms minimal+decision\t%.2f\t<= 1.20\t%ls\n", what,
                 name, f.ours.size(), ours, decision, ratio, ratio <= 1.2 ? L"met" : L"NOT MET");
  }
  // Without a target: how much of the above is Quillon's own code rather
  // than the controls its window shows.
  if (f.refs.size() > 2)
    for (const auto& [name, pick] : kStatistics) {
      const double ours = pick(f.ours), controls = pick(f.refs[2]);
      std::wprintf(
          L"RESULT\tstart-up, %ls vs the same controls (%ls of %zu)\t%.1f ms\t%.1f ms minimal+decision+controls"
          L"\t%.2f\t-\tinformation\n",
          what, name, f.ours.size(), ours, controls, controls > 0 ? ours / controls : 0.0);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 15;
  const std::wstring folder = Folder();
  const std::wstring quillon = CopyInto(folder, QUILLON_EXE_PATH, L"Quillon.exe");
  const std::wstring minWindow = CopyInto(folder, MIN_WINDOW_PATH, L"MinimalWindow.exe");
  const std::wstring minWindowDecision = CopyInto(folder, MIN_WINDOW_DECISION_PATH, L"MinimalWindowDecision.exe");
  const std::wstring minWindowControls = CopyInto(folder, MIN_WINDOW_CONTROLS_PATH, L"MinimalWindowControls.exe");
  const std::wstring minService = CopyInto(folder, MIN_SERVICE_PATH, L"MinimalService.exe");
  const std::wstring minServiceDecision = CopyInto(folder, MIN_SERVICE_DECISION_PATH, L"MinimalServiceDecision.exe");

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
  // Quillon's window hides in the tray as soon as it becomes active, too soon
  // for a poll from another process to see it visible; so both programs are
  // timed to their last step before showing: the window exists and has its
  // final caption (Quillon sets it as it is shown, the minimal programs just
  // before ShowWindow).
  auto shown = [](HWND h) {
    wchar_t text[256];
    ::GetWindowTextW(h, text, 256);
    return std::wcsstr(text, L"  (v") != nullptr;
  };
  Figures desktop = Compare(runs, [&] { return DesktopStart(quillon, L"QuillonForm", shown); },
                            {[&] { return DesktopStart(minWindow, L"MinimalForm", shown); },
                             [&] { return DesktopStart(minWindowDecision, L"MinimalForm", shown); },
                             [&] { return DesktopStart(minWindowControls, L"MinimalForm", shown); }});

  // (b) Service: StartServiceW to the state running.
  if (RunToEnd(quillon, L"/INSTALL /SILENT") != 0) {
    std::fwprintf(stderr, L"install failed\n");
    return 2;
  }
  const wchar_t* kMinimal = L"QuillonBenchMinimal";
  const wchar_t* kDecision = L"QuillonBenchDecision"; // the name that program queries
  CreateReferenceService(kMinimal, minService);
  CreateReferenceService(kDecision, minServiceDecision);
  Figures service = Compare(runs, [] { return ServiceStart(L"Quillon"); },
                            {[&] { return ServiceStart(kMinimal); }, [&] { return ServiceStart(kDecision); }});
  RunToEnd(quillon, L"/UNINSTALL /SILENT");
  DeleteServiceNamed(kMinimal);
  DeleteServiceNamed(kDecision);

  std::wprintf(L"%d runs of each, taken in turn\n", runs);
  Print(L"desktop window shown", desktop);
  Print(L"service reporting running", service);
  PrintResult(L"desktop window", desktop);
  PrintResult(L"service running", service);
  return 0;
}
