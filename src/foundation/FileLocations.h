#pragma once
// Where the program keeps its per-user files: the data folder (the
// executable's folder, or a folder named after the application under the
// user's roaming application-data folder) and the INI file in it.
// Folder paths handed out here end in a backslash.
#include <atomic>

#include "core/UString.h"

namespace quillon {

// True: the data folder is the executable's folder. Starts true.
extern std::atomic<bool> DataInExeFolder;

// The application's title, which names its data folder under the
// application-data folder. The application object keeps it up to date.
void SetApplicationTitle(const String& title);
String ApplicationTitle();

// `path` with "\" appended unless it is empty or already ends in "\"
// (only the backslash counts: "a/" gives "a/\").
String AddTrailingBackslash(const String& path);

#ifdef _WIN32
// The user's roaming application-data folder as the shell gives it (no
// trailing backslash); empty when the shell cannot supply it.
String GetAppDataPath();

// The executable's folder while DataInExeFolder is true (`name` unused).
// Otherwise <application data>\<name>\, where a blank `name` stands for the
// application's title; the folder is created when missing (a failure to create
// it is ignored). Without an application-data folder the executable's folder
// is used. Never raises.
String GetDataFolder(const String& name);
String GetDefaultDataFolder();

// `name` unchanged when it holds anything but blanks; otherwise the default
// data folder followed by the executable's file name with ".ini" in place of
// its extension.
String GetIniFileName(const String& name);
#endif

} // namespace quillon
