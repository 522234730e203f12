#pragma once
// The only place that includes <windows.h>; portable code never includes this.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/UString.h"

namespace quillon {
// UTF-16 on both sides: Windows wide strings are our String's code units.
inline const wchar_t* W(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline String FromW(const wchar_t* s) { return s ? String(reinterpret_cast<const char16_t*>(s)) : String(); }
inline String FromW(const wchar_t* s, size_t n) { return String(reinterpret_cast<const char16_t*>(s), n); }
} // namespace quillon
