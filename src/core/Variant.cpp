#include "core/Variant.h"

#include "core/CoreStrings.h"
#include "core/Exceptions.h"
#include "core/SysUtils.h"

namespace quillon {

String Variant::ToString() const {
  switch (type()) {
  case Type::Empty: return {};
  case Type::Integer: return IntToStr(std::get<int32_t>(v_));
  case Type::Double: return FloatToStr(std::get<double>(v_));
  case Type::Boolean: return BoolToStr(std::get<bool>(v_));
  case Type::Text: return std::get<String>(v_);
  }
  return {};
}

bool Variant::ToBool() const {
  switch (type()) {
  case Type::Empty: return false;
  case Type::Integer: return std::get<int32_t>(v_) != 0;
  case Type::Double: return std::get<double>(v_) != 0;
  case Type::Boolean: return std::get<bool>(v_);
  case Type::Text: return StrToBool(std::get<String>(v_));
  }
  return false;
}

int32_t Variant::AsInteger() const {
  if (auto p = std::get_if<int32_t>(&v_)) return *p;
  throw EConvertError(LoadResText(restext::SVariantNotInteger));
}

double Variant::AsDouble() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  throw EConvertError(LoadResText(restext::SVariantNotDouble));
}

const String& Variant::AsString() const {
  if (auto p = std::get_if<String>(&v_)) return *p;
  throw EConvertError(LoadResText(restext::SVariantNotText));
}

} // namespace quillon
