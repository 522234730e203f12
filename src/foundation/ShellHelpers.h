#pragma once
// Small wrappers of Windows services. None of them raises: failures come back
// as an empty text, -1 or a system error code, as each contract says.
#include <cstdint>

#include "core/UString.h"

namespace quillon {

// "pt-PT" when the system's default language identifier is 0x0816
// (Portuguese, Portugal); "en-GB" for every other one.
String GetDefaultLanguageTag();

#ifdef _WIN32
// The running executable's file version as "a.b.c.d" (no padding); empty when
// it has no (readable) version resource.
String GetExeVersion();

// Shows the shell's folder browser, modal to `owner` (an HWND), pre-selecting
// `initialFolder` when it is not empty. Only file-system folders can be
// confirmed; `newStyle` asks for the resizable dialog with its own
// "New Folder" button. Returns the chosen path, or empty on cancel.
// One browser at a time: the initial folder is kept module-wide.
String BrowseFolder(const String& title, void* owner, const String& initialFolder, bool newStyle);

// MD5 of the text converted to US-ASCII (code page 20127, the system's
// best-fit mapping, '?' for what has none) as 32 upper-case hex digits.
String MD5Hex(const String& text);

// Runs `commandLine` hidden in a new console with `workFolder` as its current
// folder (empty: the caller's current folder) and waits for it without a time
// limit. Returns its exit code, or -1 when it cannot be started.
[[nodiscard]] int32_t RunAndWait(const String& commandLine, const String& workFolder);

// Copies (or, with `move`, moves on the same volume) `source` onto `target`,
// replacing an existing target. The target's folder is created first (also
// when the operation then fails). Returns 0 on success, -1 for a missing
// source or a target without folder, else the system error code of the
// failed copy or move.
[[nodiscard]] int32_t CopyOrMoveFile(const String& source, const String& target, bool move);
#endif

} // namespace quillon
