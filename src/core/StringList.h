#pragma once
// A list of strings with its text forms (lines, comma text).
#include <vector>

#include "core/Reflection.h"

namespace quillon {

class TStringList : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int Count() const { return int(items_.size()); }
  // Index errors raise EListError "List index out of bounds (%d)".
  const String& Strings(int index) const;
  const String& operator[](int index) const { return Strings(index); }
  void Put(int index, const String& s);
  int Add(const String& s);
  void Insert(int index, const String& s);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Exact, case-sensitive search; -1 when absent.
  int IndexOf(const String& s) const;
  void Assign(const TPersistent& source) override;

  // Lines joined with CR LF after each line.
  String Text() const;
  // Splits at CR LF, LF and CR.
  void SetText(StringView text);
  // "a,b" with quoting of items holding blanks, control characters, quotes or commas.
  String CommaText() const;

  const std::vector<String>& Items() const { return items_; }
  std::vector<String>& Items() { return items_; }

private:
  std::vector<String> items_;
};

} // namespace quillon
