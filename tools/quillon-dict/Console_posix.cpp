/*
 * Writes the bytes unchanged to standard output or error and passes the arguments after the
 * program name to Run.
 */
#include <cstdio>

#include "Console.h"

namespace quillon::dict {

void WriteOut(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }
void WriteErr(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stderr); }

} // namespace quillon::dict

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quillon::dict::Run(args);
}
