// Quillon's Windows Installer package under msiexec: a silent installation
// registers and starts the service as Quillon.exe /INSTALL would, APP_DEBUG
// switches the log on, a newer package replaces an older one in place, a
// service that is in the way or cannot start fails the installation and rolls
// it back, and an uninstallation leaves nothing behind. The tests run in a wine prefix of
// their own; each one starts from and returns to a machine without Quillon.
#include <gtest/gtest.h>

#include "core/WindowsInclude.h"

#include <aclapi.h>
#include <msi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ServiceSettings.h"
#include "app/Product.h"
#include "core/Platform.h"
#include "e2e.h"
#include "service/EventTable.h"
#include "service/ServiceControl.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

const String kUpgradeCode = u"{7D3B2F64-1C2A-4E8B-9A57-5F0E6C41B2D9}";
const String kParamsKey = u"SOFTWARE\\OSTREL\\QUILLON";
// Windows Error Reporting's crash dumps of Quillon.exe, in the native view.
const String kLocalDumpsKey = u"SOFTWARE\\Microsoft\\Windows\\Windows Error Reporting\\LocalDumps\\Quillon.exe";
constexpr REGSAM kNativeView = KEY_WOW64_64KEY;

String DumpFolder() {
  wchar_t path[MAX_PATH] = {};
  ::ExpandEnvironmentStringsW(L"%ProgramData%\\Quillon\\CrashDumps", path, MAX_PATH);
  return FromW(path);
}

// The folder's own access list: protected from what it would inherit, and
// full control for SYSTEM and Administrators, nobody else. Empty when it is so.
std::string DumpFolderAccessFaults(const String& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (DWORD rc = ::GetNamedSecurityInfoW(W(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                         nullptr, &sd))
    return "cannot read its security: " + std::to_string(rc);
  win::unique_hlocal owned(sd);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  std::string faults;
  if (!(control & SE_DACL_PROTECTED)) faults += "the access list inherits; ";
  if (!dacl) return faults + "no access list (everyone)";
  std::vector<std::string> who;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if (::IsWellKnownSid(sid, WinLocalSystemSid)) who.push_back("SY");
    else if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) who.push_back("BA");
    else who.push_back("another account");
    if ((allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS) faults += "an entry short of full control; ";
  }
  std::sort(who.begin(), who.end());
  if (who != std::vector<std::string>{"BA", "SY"}) {
    faults += "allowed:";
    for (const auto& w : who) faults += " " + w;
  }
  return faults;
}

// Whether this system keeps the access list a folder is created with. wine
// does not: it makes one up from the Unix file modes (owner and SYSTEM), so
// the folder's list can be checked only on Windows.
bool SystemKeepsFolderSecurity() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const String probe = FromW(temp) + u"quillon-acl-probe";
  ::RemoveDirectoryW(W(probe));
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                              &sd, nullptr))
    return false;
  win::unique_hlocal owned(sd);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  if (!::CreateDirectoryW(W(probe), &sa)) return false;
  const bool kept = DumpFolderAccessFaults(probe).empty();
  ::RemoveDirectoryW(W(probe));
  return kept;
}

// A path of the build tree as wine's Z: drive shows it.
String FromBuild(const char* path) {
  String p = u"Z:" + FromUtf8(path);
  for (char16_t& c : p)
    if (c == u'/') c = u'\\';
  return p;
}

const String kNewPackage = FromBuild(QUILLON_MSI_NEW);
// wine's msiexec removes the older version as "msiexec /i ... REMOVE=ALL",
// without the UPGRADINGPRODUCTCODE by which Windows tells that removal that it
// keeps the user's files; the package leaves it a mark when asked to.
const String kUpgradeMark = u"QUILLON_TEST_UPGRADE_MARK=1";
const String kOldPackage = FromBuild(QUILLON_MSI_OLD);
const String kBrokenPackage = FromBuild(QUILLON_MSI_BROKEN);

String InstallFolder() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"ProgramFiles", buf, MAX_PATH);
  return FromW(buf, n) + u"\\Quillon\\";
}

String CurrentFolder() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetCurrentDirectoryW(MAX_PATH, buf);
  return FromW(buf, n) + u"\\";
}

struct ServiceConfig {
  DWORD type = 0, start = 0, errorControl = 0;
  String display, path, account, description;
};

std::optional<ServiceConfig> ReadServiceConfig() {
  auto manager = OpenManager();
  auto service = OpenQuillon(manager);
  if (!service) return std::nullopt;
  DWORD needed = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  if (!::QueryServiceConfigW(service.get(), c, needed, &needed)) return std::nullopt;
  ServiceConfig config{c->dwServiceType,
                       c->dwStartType,
                       c->dwErrorControl,
                       FromW(c->lpDisplayName),
                       FromW(c->lpBinaryPathName),
                       FromW(c->lpServiceStartName),
                       String()};
  needed = 0;
  ::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
  std::vector<BYTE> dbuf(needed + sizeof(SERVICE_DESCRIPTIONW));
  auto* d = reinterpret_cast<SERVICE_DESCRIPTIONW*>(dbuf.data());
  if (::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, dbuf.data(), DWORD(dbuf.size()), &needed))
    config.description = FromW(d->lpDescription);
  return config;
}

// A registry value: its type and bytes, or nullopt when it is absent.
struct RegValue {
  DWORD type = 0;
  std::vector<BYTE> data;
  String Text() const { return FromW(reinterpret_cast<const wchar_t*>(data.data())); }
  DWORD Dword() const { return data.size() == sizeof(DWORD) ? *reinterpret_cast<const DWORD*>(data.data()) : ~0u; }
};

std::optional<RegValue> ReadValue(const String& key, const wchar_t* name, REGSAM view = 0) {
  win::unique_hkey k;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_READ | view, k.put()) != ERROR_SUCCESS) return std::nullopt;
  RegValue v;
  DWORD size = 0;
  if (::RegQueryValueExW(k.get(), name, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  v.data.resize(size + sizeof(wchar_t));
  if (::RegQueryValueExW(k.get(), name, nullptr, &v.type, v.data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  v.data.resize(v.type == REG_DWORD ? size : size + sizeof(wchar_t));
  return v;
}

bool KeyExists(const String& key, REGSAM view = 0) {
  win::unique_hkey k;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_READ | view, k.put()) == ERROR_SUCCESS;
}

// "a.b.c.d" from the file's version resource (empty without one).
String FileVersion(const String& path) {
  DWORD handle = 0;
  DWORD size = ::GetFileVersionInfoSizeW(W(path), &handle);
  if (!size) return String();
  std::vector<BYTE> data(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!::GetFileVersionInfoW(W(path), 0, size, data.data()) ||
      !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info)
    return String();
  return FromUtf8(std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) +
                  "." + std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
                  std::to_string(LOWORD(info->dwFileVersionLS)));
}

std::vector<String> InstalledProducts() {
  std::vector<String> codes;
  wchar_t code[39];
  for (DWORD i = 0; ::MsiEnumRelatedProductsW(W(kUpgradeCode), 0, i, code) == ERROR_SUCCESS; ++i)
    codes.push_back(FromW(code));
  return codes;
}

size_t QuillonProcesses() {
  win::unique_handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap || snap.get() == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  size_t n = 0;
  for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e))
    if (::lstrcmpiW(e.szExeFile, L"Quillon.exe") == 0) ++n;
  return n;
}

size_t CountLines(const std::vector<String>& lines, const String& text) {
  size_t n = 0;
  for (const String& l : lines)
    if (l.size() >= text.size() && l.compare(l.size() - text.size(), String::npos, text) == 0) ++n;
  return n;
}

bool SameFile(const String& a, const String& b) {
  std::string x, y;
  return platform::ReadFileBytes(a, x) == 0 && platform::ReadFileBytes(b, y) == 0 && x == y;
}

class Msi : public ::testing::Test {
protected:
  void SetUp() override { RemoveEverything(); }
  void TearDown() override { RemoveEverything(); }

  // msiexec's exit code; its verbose log goes to msi-<n>.log in the working folder.
  DWORD Msiexec(const String& args) {
    const String log = CurrentFolder() + u"msi-" + FromUtf8(std::to_string(++runs_)) + u".log";
    platform::DeleteFileAt(log);
    Process p(SystemProgram(u"msiexec.exe"), args + u" /qn /l*v \"" + log + u"\"");
    DWORD code = 0xFFFF;
    if (!p.WaitExit(180000, &code)) ADD_FAILURE() << "msiexec did not end; log " << ToUtf8(log);
    lastLog_ = log;
    return code;
  }
  DWORD Install(const String& package, const String& properties = u"") {
    return Msiexec(u"/i \"" + package + u"\"" + (properties.empty() ? String() : u" " + properties));
  }
  DWORD Uninstall(const String& package) { return Msiexec(u"/x \"" + package + u"\""); }
  std::string LastLog() const { return "msiexec log: " + ToUtf8(lastLog_); }

  // Whatever an earlier test or run left: products, the service, files, keys.
  void RemoveEverything() {
    for (const String& code : InstalledProducts()) Msiexec(u"/x " + code);
    SERVICE_STATUS_PROCESS st = Status();
    if (st.dwCurrentState != 0) {
      auto manager = OpenManager();
      auto service = OpenQuillon(manager);
      SERVICE_STATUS s{};
      if (st.dwCurrentState != SERVICE_STOPPED) ::ControlService(service.get(), SERVICE_CONTROL_STOP, &s);
      WaitState(SERVICE_STOPPED, 10000);
      ::DeleteService(service.get());
    }
    const String folder = InstallFolder();
    for (const char16_t* f : {u"Quillon.exe", u"Quillon.dic", u"Quillon.log", u"Quillon.ini",
                              u"Quillon.ini.~4242-0.tmp", u"Quillon.log.~7-12.tmp"})
      platform::DeleteFileAt(folder + f);
    ::RemoveDirectoryW(W(folder));
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, W(kEventLogKey));
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(kParamsKey), KEY_WOW64_32KEY, 0);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(kLocalDumpsKey), kNativeView, 0);
  }

  // Nothing of Quillon on the machine, or what is still there.
  ::testing::AssertionResult NothingLeft() {
    auto fail = [&](const std::string& what) { return ::testing::AssertionFailure() << what << "; " << LastLog(); };
    if (!WaitFor([] { return !OpenQuillon(OpenManager()); }, 10000)) return fail("the service is still registered");
    if (!WaitFor([] { return QuillonProcesses() == 0; }, 10000)) return fail("Quillon.exe still runs");
    if (platform::DirectoryExists(InstallFolder()))
      return fail("the folder " + ToUtf8(InstallFolder()) + " is still there");
    if (KeyExists(kEventLogKey)) return fail("the event-log source is still registered");
    if (ReadValue(kParamsKey, L"APP_DEBUG", KEY_WOW64_32KEY)) return fail("the log switch is still there");
    if (KeyExists(kLocalDumpsKey, kNativeView)) return fail("crash dumps are still registered");
    if (platform::DirectoryExists(DumpFolder())) return fail("the crash dump folder is still there");
    if (!InstalledProducts().empty()) return fail("a Quillon product is still registered");
    return ::testing::AssertionSuccess();
  }

  String lastLog_;
  int runs_ = 0;
};

TEST_F(Msi, SilentInstallRegistersAndStartsTheServiceAndUninstallLeavesNothing) {
  ASSERT_EQ(Install(kNewPackage), 0u) << LastLog();
  const String folder = InstallFolder();
  const String exe = folder + u"Quillon.exe";

  auto config = ReadServiceConfig();
  ASSERT_TRUE(config) << LastLog();
  EXPECT_EQ(config->type, DWORD(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
  EXPECT_EQ(config->start, DWORD(SERVICE_AUTO_START));
  EXPECT_EQ(config->errorControl, DWORD(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(config->display, u"Quillon Service");
  EXPECT_EQ(config->path, u"\"" + exe + u"\"");
  EXPECT_EQ(config->account, u"LocalSystem");
  EXPECT_EQ(config->description, app::product::kServiceDescription);
  {
    // wine's manager keeps no recovery (ERROR_INVALID_LEVEL): msi_tables.sh
    // checks the package's row instead.
    auto manager = OpenManager();
    auto service = OpenQuillon(manager);
    const ServiceRecovery recovery = ReadServiceRecovery(service.get());
    if (recovery.error != ERROR_INVALID_LEVEL) {
      EXPECT_EQ(recovery.error, 0u);
      EXPECT_EQ(Describe(recovery), kQuillonRecovery);
    }
  }
  EXPECT_TRUE(WaitState(SERVICE_RUNNING)) << LastLog();
  // The package's own action set them, and its log says what the manager kept
  // (wine's refuses the failure-actions flag and does not answer for either).
  EXPECT_NE(ReadTextFile(lastLog_).find(u"QuillonSetup: the service's recovery: "), String::npos) << LastLog();

  EXPECT_TRUE(SameFile(exe, FromUtf8(QUILLON_EXE_PATH)));
  EXPECT_TRUE(SameFile(folder + u"Quillon.dic", FromUtf8(QUILLON_DIC_PATH)));
  EXPECT_EQ(FileVersion(exe), FromUtf8(QUILLON_VERSION_TEXT));

  auto messageFile = ReadValue(kEventLogKey, L"EventMessageFile");
  ASSERT_TRUE(messageFile);
  EXPECT_EQ(messageFile->type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(messageFile->Text(), exe);
  auto types = ReadValue(kEventLogKey, L"TypesSupported");
  ASSERT_TRUE(types);
  EXPECT_EQ(types->Dword(), DWORD(EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE));

  auto categoryFile = ReadValue(kEventLogKey, L"CategoryMessageFile");
  ASSERT_TRUE(categoryFile);
  EXPECT_EQ(categoryFile->type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(categoryFile->Text(), exe);
  auto categories = ReadValue(kEventLogKey, L"CategoryCount");
  ASSERT_TRUE(categories);
  EXPECT_EQ(categories->Dword(), DWORD(svc::kEventCategoryCount));

  // Crash dumps: the key Windows Error Reporting reads, and a folder only the
  // system and administrators can read.
  auto dumpFolder = ReadValue(kLocalDumpsKey, L"DumpFolder", kNativeView);
  ASSERT_TRUE(dumpFolder);
  EXPECT_EQ(dumpFolder->type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(dumpFolder->Text(), u"%ProgramData%\\Quillon\\CrashDumps");
  auto dumpCount = ReadValue(kLocalDumpsKey, L"DumpCount", kNativeView);
  ASSERT_TRUE(dumpCount);
  EXPECT_EQ(dumpCount->Dword(), 10u);
  auto dumpType = ReadValue(kLocalDumpsKey, L"DumpType", kNativeView);
  ASSERT_TRUE(dumpType);
  EXPECT_EQ(dumpType->Dword(), 1u);
  ASSERT_TRUE(platform::DirectoryExists(DumpFolder()));
  if (SystemKeepsFolderSecurity()) {
    EXPECT_EQ(DumpFolderAccessFaults(DumpFolder()), "");
  }
  // A dump left there goes with the uninstall.
  EXPECT_EQ(platform::WriteFileBytes(DumpFolder() + u"\\Quillon.exe.1234.dmp", "MDMP"), 0u);

  // Without APP_DEBUG the switch is written off, in the view the program reads.
  auto logSwitch = ReadValue(kParamsKey, L"APP_DEBUG", KEY_WOW64_32KEY);
  ASSERT_TRUE(logSwitch);
  EXPECT_EQ(logSwitch->type, DWORD(REG_DWORD));
  EXPECT_EQ(logSwitch->Dword(), 0u);
  EXPECT_FALSE(ReadValue(kParamsKey, L"APP_DEBUG", KEY_WOW64_64KEY));
  ASSERT_EQ(InstalledProducts().size(), 1u);
  // The uninstall entry names the folder.
  wchar_t location[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  EXPECT_EQ(::MsiGetProductInfoW(W(InstalledProducts()[0]), INSTALLPROPERTY_INSTALLLOCATION, location, &size),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(FromW(location), folder);

  // What writes stopped half-way left beside the log and the geometry goes too.
  for (const char16_t* left : {u"Quillon.ini.~4242-0.tmp", u"Quillon.log.~7-12.tmp"})
    ASSERT_EQ(platform::WriteFileBytes(folder + left, "[FORM_QUILLON_CONFIG]\r\n"), 0u);

  EXPECT_EQ(Uninstall(kNewPackage), 0u) << LastLog();
  EXPECT_TRUE(NothingLeft());
}

TEST_F(Msi, LogSwitchOnTheCommandLineTurnsTheLogOn) {
  ASSERT_EQ(Install(kNewPackage, u"APP_DEBUG=1"), 0u) << LastLog();
  auto logSwitch = ReadValue(kParamsKey, L"APP_DEBUG", KEY_WOW64_32KEY);
  ASSERT_TRUE(logSwitch);
  EXPECT_EQ(logSwitch->type, DWORD(REG_DWORD));
  EXPECT_EQ(logSwitch->Dword(), 1u);
  const String log = InstallFolder() + u"Quillon.log";
  EXPECT_TRUE(WaitFor([&] { return CountLines(ReadLogLines(log), u": Starting the QUILLON!") == 1; }))
      << ToUtf8(ReadTextFile(log));

  // The log goes with the program.
  EXPECT_EQ(Uninstall(kNewPackage), 0u) << LastLog();
  EXPECT_TRUE(NothingLeft());
}

TEST_F(Msi, NewerPackageReplacesTheOlderOneInPlaceAndKeepsTheUsersFiles) {
  ASSERT_EQ(Install(kOldPackage, u"APP_DEBUG=1"), 0u) << LastLog();
  const String folder = InstallFolder();
  const String exe = folder + u"Quillon.exe", log = folder + u"Quillon.log", ini = folder + u"Quillon.ini";
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  ASSERT_EQ(FileVersion(exe), FromUtf8(QUILLON_OLD_VERSION_TEXT));
  ASSERT_TRUE(WaitFor([&] { return CountLines(ReadLogLines(log), u": Starting the QUILLON!") == 1; }));
  const std::string geometry = "[FORM_QUILLON_CONFIG]\r\nLeft=12\r\nTop=34\r\n";
  ASSERT_EQ(platform::WriteFileBytes(ini, geometry), 0u);
  const String dump = DumpFolder() + u"\\Quillon.exe.1234.dmp";
  ASSERT_EQ(platform::WriteFileBytes(dump, "MDMP"), 0u);
  win::unique_handle oldService(::OpenProcess(SYNCHRONIZE, FALSE, Status().dwProcessId));
  ASSERT_TRUE(oldService);

  // The upgrade takes no APP_DEBUG: the switch is kept.
  ASSERT_EQ(Install(kNewPackage, kUpgradeMark), 0u) << LastLog();
  EXPECT_EQ(::WaitForSingleObject(oldService.get(), 0), WAIT_OBJECT_0) << "the old service process still runs";
  EXPECT_TRUE(WaitState(SERVICE_RUNNING));
  EXPECT_EQ(QuillonProcesses(), 1u);
  EXPECT_EQ(InstalledProducts().size(), 1u);
  EXPECT_EQ(FileVersion(exe), FromUtf8(QUILLON_VERSION_TEXT));
  auto config = ReadServiceConfig();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->path, u"\"" + exe + u"\"");
  std::string kept;
  EXPECT_EQ(platform::ReadFileBytes(ini, kept), 0u);
  EXPECT_EQ(kept, geometry);
  // The old service was stopped (its end line) before the new one started,
  // and the log file was kept.
  EXPECT_TRUE(WaitFor([&] { return CountLines(ReadLogLines(log), u": Starting the QUILLON!") == 2; }))
      << ToUtf8(ReadTextFile(log));
  EXPECT_EQ(CountLines(ReadLogLines(log), u": Ending the QUILLON!"), 1u) << ToUtf8(ReadTextFile(log));
  auto logSwitch = ReadValue(kParamsKey, L"APP_DEBUG", KEY_WOW64_32KEY);
  ASSERT_TRUE(logSwitch);
  EXPECT_EQ(logSwitch->Dword(), 1u);
  // The crash dumps stay registered, and the dumps stay.
  EXPECT_TRUE(ReadValue(kLocalDumpsKey, L"DumpFolder", kNativeView));
  EXPECT_TRUE(platform::FileExists(dump));

  // An older package does not replace a newer one.
  EXPECT_NE(Install(kOldPackage), 0u) << LastLog();
  EXPECT_EQ(FileVersion(exe), FromUtf8(QUILLON_VERSION_TEXT));
  EXPECT_EQ(Status().dwCurrentState, DWORD(SERVICE_RUNNING));

  // A full uninstallation takes the user's files too.
  EXPECT_EQ(Uninstall(kNewPackage), 0u) << LastLog();
  EXPECT_TRUE(NothingLeft());
}

// A desktop run of the installed program (here beside the running service)
// keeps its file open: Windows then replaces it only at the next restart, and
// the installing user's Restart Manager reaches no other session. The package
// ends every run of the installed program itself, before an upgrade replaces
// it or a removal removes it; a copy of the program elsewhere is not its own.
TEST_F(Msi, RunsOfTheInstalledProgramEndBeforeAnUpgradeOrRemoval) {
  const String exe = InstallFolder() + u"Quillon.exe";
  ProgramCopy copy(u"msi_elsewhere");
  ASSERT_EQ(Install(kOldPackage), 0u) << LastLog();
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  auto elsewhere = std::make_unique<Process>(copy.ExePath());
  ASSERT_TRUE(WaitForMainWindow(elsewhere->Id()));

  // Under wine the older version's removal is a separate msiexec without a
  // log, which ends the run there; the removal's own log names it. The
  // installed package given again changes nothing and ends nothing.
  struct Step {
    const char* name;
    std::function<DWORD()> run;
    bool ends, logged;
  } steps[] = {
      {"upgrade", [&] { return Install(kNewPackage, kUpgradeMark); }, true, false},
      {"same package again", [&] { return Install(kNewPackage); }, false, false},
      {"removal", [&] { return Uninstall(kNewPackage); }, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Process desktop(exe);
    ASSERT_TRUE(WaitForMainWindow(desktop.Id())) << "no desktop run beside the service";
    EXPECT_EQ(step.run(), 0u) << LastLog();
    if (!step.ends) {
      EXPECT_TRUE(desktop.Running()) << LastLog();
      continue;
    }
    DWORD code = 0;
    EXPECT_TRUE(desktop.WaitExit(0, &code)) << "the desktop run still runs; " << LastLog();
    EXPECT_EQ(code, DWORD(ERROR_PROCESS_ABORTED));
    if (step.logged) {
      EXPECT_NE(ReadTextFile(lastLog_).find(u"QuillonSetup: ended Quillon.exe (process " + UIntToStr(desktop.Id()) +
                                            u", session "),
                String::npos)
          << LastLog();
    }
    EXPECT_TRUE(elsewhere->Running()) << "a copy elsewhere was ended";
  }
  EXPECT_TRUE(WaitFor([] { return QuillonProcesses() == 1; })) << "more than the copy elsewhere runs";
  elsewhere.reset();
  EXPECT_TRUE(NothingLeft());
}

TEST_F(Msi, ServiceRegisteredByHandBlocksTheInstallation) {
  ProgramCopy copy(u"msi_by_hand");
  Process byHand(copy.ExePath(), u"/INSTALL /SILENT");
  DWORD code = 99;
  ASSERT_TRUE(byHand.WaitExit(15000, &code));
  ASSERT_EQ(code, 0u);

  EXPECT_NE(Install(kNewPackage), 0u) << LastLog();
  // The log says why.
  EXPECT_NE(
      ReadTextFile(lastLog_).find(u"QuillonSetup: a service Quillon that this package did not install is in the way."),
      String::npos)
      << LastLog();
  auto config = ReadServiceConfig();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->path, u"\"" + copy.ExePath() + u"\"");
  EXPECT_FALSE(platform::DirectoryExists(InstallFolder()));
  EXPECT_TRUE(InstalledProducts().empty());
}

TEST_F(Msi, ServiceThatCannotStartFailsTheInstallationAndRollsItBack) {
  // This package carries a Quillon.exe that is no program.
  const DWORD code = Install(kBrokenPackage);
  EXPECT_NE(code, 0u) << LastLog();
  EXPECT_TRUE(NothingLeft());
}

// The package's checks of the service entry, called as msiexec calls them
// (without an installation to log to). Windows keeps a deleted service
// "marked for deletion" while any handle to it is open, for instance while the
// Services console shows it; the checks wait for it to go, within a bound.
class ServiceEntryChecks : public Msi {
protected:
  using Action = UINT(__stdcall*)(MSIHANDLE);
  void SetUp() override {
    Msi::SetUp();
    setup_.reset(::LoadLibraryW(W(FromBuild(QUILLON_SETUP_DLL))));
    ASSERT_TRUE(setup_);
    checkFree_ = reinterpret_cast<Action>(reinterpret_cast<void*>(::GetProcAddress(setup_.get(), "CheckServiceFree")));
    waitDeleted_ =
        reinterpret_cast<Action>(reinterpret_cast<void*>(::GetProcAddress(setup_.get(), "WaitServiceDeleted")));
    ASSERT_TRUE(checkFree_ && waitDeleted_);
  }
  // A service "Quillon" that is never started.
  win::unique_schandle CreateQuillon() {
    auto manager = OpenManager();
    return win::unique_schandle(::CreateServiceW(manager.get(), L"Quillon", L"Quillon Service", SERVICE_ALL_ACCESS,
                                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                                 W(FromUtf8(QUILLON_EXE_PATH)), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr));
  }
  // Deletes the service while `holder` keeps it open.
  void MarkForDeletion(const win::unique_schandle& holder) {
    auto manager = OpenManager();
    win::unique_schandle service(::OpenServiceW(manager.get(), L"Quillon", DELETE));
    ASSERT_TRUE(service);
    ASSERT_TRUE(::DeleteService(service.get()));
    ASSERT_TRUE(holder);
  }
  win::unique_hmodule setup_;
  Action checkFree_ = nullptr, waitDeleted_ = nullptr;
};

TEST_F(ServiceEntryChecks, AbsentOrPresentService) {
  EXPECT_EQ(checkFree_(0), UINT(ERROR_SUCCESS));
  EXPECT_EQ(waitDeleted_(0), UINT(ERROR_SUCCESS));
  auto service = CreateQuillon();
  ASSERT_TRUE(service);
  // A fresh installation refuses it; the upgrade's wait lets the service
  // manager judge a live one.
  EXPECT_EQ(checkFree_(0), UINT(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(waitDeleted_(0), UINT(ERROR_SUCCESS));
}

TEST_F(ServiceEntryChecks, ServiceMarkedForDeletionIsWaitedForUntilItsLastHandleCloses) {
  const Action actions[] = {checkFree_, waitDeleted_};
  for (Action action : actions) {
    SCOPED_TRACE(action == checkFree_ ? "CheckServiceFree" : "WaitServiceDeleted");
    auto holder = CreateQuillon();
    ASSERT_NO_FATAL_FAILURE(MarkForDeletion(holder));
    // The entry stays while the holder is open: that is the state the
    // action meets.
    {
      auto manager = OpenManager();
      win::unique_schandle again(::OpenServiceW(manager.get(), L"Quillon", SERVICE_CHANGE_CONFIG));
      ASSERT_TRUE(again || ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE)
          << "this service manager deletes at once; error " << ::GetLastError();
    }
    const auto start = std::chrono::steady_clock::now();
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      holder.reset();
    });
    const UINT result = action(0);
    const auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(result, UINT(ERROR_SUCCESS));
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_FALSE(OpenQuillon(OpenManager()));
  }
}

TEST_F(ServiceEntryChecks, ServiceThatStaysMarkedForDeletionFailsAfterTheBound) {
  auto holder = CreateQuillon();
  ASSERT_NO_FATAL_FAILURE(MarkForDeletion(holder));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitDeleted_(0), UINT(ERROR_INSTALL_FAILURE));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(29));
  EXPECT_LT(waited, std::chrono::seconds(60));
}

// The package's action for the service's description and recovery, called as
// msiexec calls it (without an installation to log to), with a recorder in the
// place of ChangeServiceConfig2W: wine's manager does not keep the recovery,
// so what the action asks for is what can be checked here.
struct Config2Call {
  DWORD level;
  std::string asked;
};
std::vector<Config2Call> config2Calls;

BOOL WINAPI RecordConfig2(SC_HANDLE, DWORD level, LPVOID info) {
  std::string asked;
  if (level == SERVICE_CONFIG_DESCRIPTION) {
    asked = ToUtf8(FromW(static_cast<SERVICE_DESCRIPTIONW*>(info)->lpDescription));
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
    auto* f = static_cast<SERVICE_FAILURE_ACTIONSW*>(info);
    ServiceRecovery r;
    r.resetSeconds = f->dwResetPeriod;
    r.rebootMessage = f->lpRebootMsg != nullptr;
    r.command = f->lpCommand != nullptr;
    r.actions.assign(f->lpsaActions, f->lpsaActions + f->cActions);
    asked = Describe(r);
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS_FLAG) {
    asked = static_cast<SERVICE_FAILURE_ACTIONS_FLAG*>(info)->fFailureActionsOnNonCrashFailures ? "on" : "off";
  }
  config2Calls.push_back({level, asked});
  return TRUE;
}

class ServiceSettingsAction : public Msi {
protected:
  void SetUp() override {
    Msi::SetUp();
    config2Calls.clear();
    auto manager = OpenManager();
    service_.reset(::CreateServiceW(manager.get(), L"Quillon", L"Quillon Service", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    W(FromUtf8(QUILLON_EXE_PATH)), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service_);
    system_ = svc::ReplaceChangeServiceConfig2(&RecordConfig2);
  }
  void TearDown() override {
    (void)svc::ReplaceChangeServiceConfig2(system_);
    if (service_) ::DeleteService(service_.get());
    service_.reset();
    Msi::TearDown();
  }
  win::unique_schandle service_;
  svc::TChangeServiceConfig2 system_ = nullptr;
};

TEST_F(ServiceSettingsAction, AsksForWhatInstallAsksFor) {
  EXPECT_EQ(setup::ConfigureService(0), UINT(ERROR_SUCCESS));
  ASSERT_EQ(config2Calls.size(), 3u);
  EXPECT_EQ(config2Calls[0].level, DWORD(SERVICE_CONFIG_DESCRIPTION));
  EXPECT_EQ(config2Calls[0].asked, ToUtf8(app::product::kServiceDescription));
  EXPECT_EQ(config2Calls[1].level, DWORD(SERVICE_CONFIG_FAILURE_ACTIONS));
  // No reboot message and no command: those stay as they are.
  EXPECT_EQ(config2Calls[1].asked, kQuillonRecovery);
  // A stop reported with an exit code counts as a failure.
  EXPECT_EQ(config2Calls[2].level, DWORD(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG));
  EXPECT_EQ(config2Calls[2].asked, "on");
}

} // namespace
