/*
 * Builds the library's exceptions, keeping each message both as wide text and as UTF-8. The Make
 * functions turn an error code into an exception object and return it, while the Raise functions
 * throw.
 */
#include "core/exceptions.h"

#include "core/platform.h"

namespace quillon {

// utf8_ is converted from the member, since the parameter has been moved from; message_ must
// therefore be declared before utf8_ in the class.
Exception::Exception(String message) : message_(std::move(message)), utf8_(ToUtf8(message_)) {}
Exception::~Exception() = default;

void Exception::SetMessage(String message) {
  message_ = std::move(message);
  utf8_ = ToUtf8(message_);
}

String ExceptionMessage(const std::exception& e) {
  // The library's own exceptions hand back their wide text directly, without a conversion from
  // UTF-8.
  if (auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  return FromUtf8(e.what());
}

EOSError MakeOSError(uint32_t code) {
  return EOSError(code, Format(u"System Error.  Code: %d.\r\n%s", {code, platform::SysErrorMessage(code)}));
}

void RaiseLastOSError() { RaiseOSError(platform::GetLastOSError()); }

void RaiseOSError(uint32_t code) { throw MakeOSError(code); }

void RaiseListIndexError(int64_t index) {
  throw EListError(Format(u"List index out of bounds (%d)", {static_cast<long long>(index)}));
}

EFCreateError MakeFCreateError(const String& fileName, uint32_t code) {
  return EFCreateError(Format(u"Cannot create file \"%s\". %s", {fileName, platform::SysErrorMessage(code)}), code);
}

EFOpenError MakeFOpenError(const String& fileName, uint32_t code) {
  return EFOpenError(Format(u"Cannot open file \"%s\". %s", {fileName, platform::SysErrorMessage(code)}), code);
}

} // namespace quillon
