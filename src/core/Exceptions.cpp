#include "core/Exceptions.h"

#include "core/CoreStrings.h"
#include "core/Platform.h"

namespace quillon {

Exception::Exception(String message) : message_(std::move(message)), utf8_(ToUtf8(message_)) {}
Exception::~Exception() = default;

void Exception::SetMessage(String message) {
  message_ = std::move(message);
  utf8_ = ToUtf8(message_);
}

String ExceptionMessage(const std::exception& e) {
  if (auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  return FromUtf8(e.what());
}

EOSError MakeOSError(uint32_t code) {
  return EOSError(code, FormatResText(restext::SOSError, {code, platform::SysErrorMessage(code)}));
}

void RaiseLastOSError() { RaiseOSError(platform::GetLastOSError()); }

void RaiseOSError(uint32_t code) { throw MakeOSError(code); }

void RaiseListIndexError(int64_t index) {
  throw EListError(FormatResText(restext::SListIndexError, {static_cast<long long>(index)}));
}

EFCreateError MakeFCreateError(const String& fileName, uint32_t code) {
  return EFCreateError(FormatResText(restext::SFCreateError, {fileName, platform::SysErrorMessage(code)}), code);
}

EFCreateError MakeFCreateError(const String& fileName, uint32_t code, const String& kept) {
  if (kept.empty()) return MakeFCreateError(fileName, code);
  return EFCreateError(FormatResText(restext::SFCreateErrorKept, {fileName, platform::SysErrorMessage(code), kept}),
                       code);
}

EFOpenError MakeFOpenError(const String& fileName, uint32_t code) {
  return EFOpenError(FormatResText(restext::SFOpenError, {fileName, platform::SysErrorMessage(code)}), code);
}

} // namespace quillon
