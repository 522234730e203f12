#pragma once
// A tagged value: 32-bit signed integer, double, boolean or text (or empty).
#include <cstdint>
#include <variant>

#include "core/UString.h"

namespace quillon {

class Variant {
public:
  enum class Type { Empty, Integer, Double, Boolean, Text };

  Variant() = default;
  Variant(int32_t v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(bool v) : v_(v) {}
  Variant(String v) : v_(std::move(v)) {}
  Variant(const char16_t* v) : v_(String(v)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsEmpty() const { return type() == Type::Empty; }

  // The standard text form: integers in decimal, doubles in the general
  // form with the current decimal separator, booleans "True"/"False".
  String ToString() const;
  // Numbers: non-zero is true; texts through StrToBool (raises EConvertError).
  bool ToBool() const;
  // Integer content; raises EConvertError for other types.
  int32_t AsInteger() const;
  double AsDouble() const;
  const String& AsString() const;

  bool operator==(const Variant& o) const { return v_ == o.v_; }
  bool operator!=(const Variant& o) const { return !(*this == o); }

private:
  std::variant<std::monostate, int32_t, double, bool, String> v_;
};

} // namespace quillon
