#include "foundation/FileLocations.h"

#include "core/Platform.h"
#include "core/SysUtils.h"
#include "core/WindowsInclude.h"

#include "core/WinLazy.h"

namespace quillon {

namespace {
bool IsBlank(const String& s) { return Trim(s).empty(); }

// The folder part of a path, up to and including its last '\' or ':'.
String ExtractFilePath(const String& path) {
  size_t pos = path.find_last_of(u"\\:");
  return pos == String::npos ? String() : path.substr(0, pos + 1);
}

String ExtractFileName(const String& path) {
  size_t pos = path.find_last_of(u"\\:");
  return pos == String::npos ? path : path.substr(pos + 1);
}
} // namespace

String GetAppDataPath() {
  wchar_t buf[MAX_PATH + 1] = {};
  if (lazy::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf) != S_OK) return {};
  return FromW(buf);
}

String GetDataFolder(const String& name) {
  String exeFolder = AddTrailingBackslash(ExtractFilePath(platform::ExecutablePath()));
  if (DataInExeFolder) return exeFolder;
  String appData = GetAppDataPath();
  // Without an application-data folder the result would be a relative path
  // that follows the current folder around; the executable's folder is stable.
  if (appData.empty()) return exeFolder;
  String folder = AddTrailingBackslash(AddTrailingBackslash(appData) + (IsBlank(name) ? ApplicationTitle() : name));
  if (!platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
  return folder;
}

String GetDefaultDataFolder() { return GetDataFolder(String()); }

String GetIniFileName(const String& name) {
  if (!IsBlank(name)) return name;
  return GetDefaultDataFolder() + ChangeFileExt(ExtractFileName(platform::ExecutablePath()), u".ini");
}

} // namespace quillon
