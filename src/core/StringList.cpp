#include "core/StringList.h"

#include "core/Exceptions.h"
#include "core/TextFile.h"

namespace quillon {

const TClassInfo& TStringList::StaticClassInfo() {
  static const TClassInfo info{"TStringList", &TPersistent::StaticClassInfo(), {}};
  return info;
}

const String& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[size_t(index)];
}

void TStringList::Put(int index, const String& s) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_[size_t(index)] = s;
}

int TStringList::Add(const String& s) {
  items_.push_back(s);
  return Count() - 1;
}

void TStringList::Insert(int index, const String& s) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const String& s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == s) return int(i);
  return -1;
}

void TStringList::Assign(const TPersistent& source) {
  if (auto sl = dynamic_cast<const TStringList*>(&source)) {
    if (sl != this) items_ = sl->items_;
    return;
  }
  TPersistent::Assign(source);
}

String TStringList::Text() const {
  String out;
  for (const auto& s : items_) {
    out += s;
    out += u"\r\n";
  }
  return out;
}

void TStringList::SetText(StringView text) { items_ = SplitLines(text); }

String TStringList::CommaText() const {
  String out;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i) out.push_back(u',');
    const String& s = items_[i];
    bool quote = s.empty() && items_.size() == 1;
    for (char16_t c : s)
      if (c <= u' ' || c == u'"' || c == u',') quote = true;
    if (!quote) {
      out += s;
      continue;
    }
    out.push_back(u'"');
    for (char16_t c : s) {
      if (c == u'"') out.push_back(u'"');
      out.push_back(c);
    }
    out.push_back(u'"');
  }
  return out;
}

} // namespace quillon
