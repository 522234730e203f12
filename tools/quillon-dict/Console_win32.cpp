#include "Console.h"
#include "core/WindowsInclude.h"

namespace quillon::dict {

namespace {
// A console gets UTF-16 through WriteConsoleW; a redirected handle gets the
// UTF-8 bytes as they are.
void Write(DWORD which, std::string_view utf8) {
  HANDLE h = ::GetStdHandle(which);
  if (h == INVALID_HANDLE_VALUE || h == nullptr || utf8.empty()) return;
  DWORD mode = 0, written = 0;
  if (::GetConsoleMode(h, &mode)) {
    const String text = FromUtf8(utf8);
    ::WriteConsoleW(h, W(text), DWORD(text.size()), &written, nullptr);
  } else {
    ::WriteFile(h, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  }
}
} // namespace

void WriteOut(std::string_view utf8) { Write(STD_OUTPUT_HANDLE, utf8); }
void WriteErr(std::string_view utf8) { Write(STD_ERROR_HANDLE, utf8); }

} // namespace quillon::dict

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(quillon::ToUtf8(quillon::FromW(argv[i])));
  return quillon::dict::Run(args);
}
