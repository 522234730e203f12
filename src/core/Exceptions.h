#pragma once
// The exception types of the runtime. Every message is UTF-16; what() gives
// the same text in UTF-8 for tools and test output.
#include <cstdint>
#include <exception>
#include <string>

#include "core/UString.h"

namespace quillon {

class Exception : public std::exception {
public:
  explicit Exception(String message);
  ~Exception() override;
  const String& Message() const noexcept { return message_; }
  void SetMessage(String message);
  const char* what() const noexcept override { return utf8_.c_str(); }

private:
  String message_;
  std::string utf8_;
};

// The text of any exception: our Message(), or what() read as UTF-8.
String ExceptionMessage(const std::exception& e);

// Database errors of the data-access layer: message only.
class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

// An operating-system failure: carries the system error code and its text.
class EOSError : public Exception {
public:
  EOSError(uint32_t code, String message) : Exception(std::move(message)), code_(code) {}
  uint32_t ErrorCode() const noexcept { return code_; }

private:
  uint32_t code_;
};

// Builds "System Error.  Code: <n>.\r\n<system text>" for `code`.
EOSError MakeOSError(uint32_t code);
// Raises MakeOSError for the calling thread's last system error.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(uint32_t code);

// Index outside a list: "List index out of bounds (%d)".
class EListError : public Exception {
public:
  using Exception::Exception;
};
[[noreturn]] void RaiseListIndexError(int64_t index);

class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// File errors name the file and carry the system's reason.
class EFileError : public Exception {
public:
  EFileError(String message, uint32_t code) : Exception(std::move(message)), code_(code) {}
  uint32_t ErrorCode() const noexcept { return code_; }

private:
  uint32_t code_;
};
class EFCreateError : public EFileError {
public:
  using EFileError::EFileError;
};
class EFOpenError : public EFileError {
public:
  using EFileError::EFileError;
};
// "Cannot create file "<name>". <system text>"
EFCreateError MakeFCreateError(const String& fileName, uint32_t code);
// The same, naming where the new content was kept when the file itself was
// lost on the way (see platform::WriteFileBytes); `kept` empty: as above.
EFCreateError MakeFCreateError(const String& fileName, uint32_t code, const String& kept);
// "Cannot open file "<name>". <system text>"
EFOpenError MakeFOpenError(const String& fileName, uint32_t code);

} // namespace quillon
