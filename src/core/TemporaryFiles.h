#pragma once
// The temporary file a whole-file write (platform::WriteFileBytes) makes
// beside the file it replaces: "<file>.~<process id>-<count>.tmp". A write
// stopped between making it and putting it in place leaves it behind, so the
// uninstall removes such files too. Header-only: the installer's custom
// actions link no library of ours.
#include <cstdint>

#include "core/UString.h"

namespace quillon {

inline String TemporaryFileName(StringView file, uint64_t process, uint64_t count) {
  auto decimal = [](uint64_t v) {
    String s;
    do s.insert(s.begin(), Char(u'0' + v % 10));
    while (v /= 10);
    return s;
  };
  return String(file) + u".~" + decimal(process) + u"-" + decimal(count) + u".tmp";
}

// Whether `name` (a file name without folder) is such a file for the file
// named `file`; the names compare without regard to ASCII letter case, as
// Windows does.
inline bool IsTemporaryFileOf(StringView name, StringView file) {
  auto lower = [](Char c) { return c >= u'A' && c <= u'Z' ? Char(c + 32) : c; };
  auto same = [&](StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != lower(b[i])) return false;
    return true;
  };
  const StringView head = u".~", tail = u".tmp";
  if (name.size() < file.size() + head.size() + tail.size() + 3) return false;
  if (!same(name.substr(0, file.size()), file) || name.substr(file.size(), head.size()) != head ||
      !same(name.substr(name.size() - tail.size()), tail))
    return false;
  const StringView middle =
      name.substr(file.size() + head.size(), name.size() - file.size() - head.size() - tail.size());
  const size_t dash = middle.find(u'-');
  auto digits = [](StringView s) {
    if (s.empty()) return false;
    for (Char c : s)
      if (c < u'0' || c > u'9') return false;
    return true;
  };
  return dash != StringView::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

} // namespace quillon
