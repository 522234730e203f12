#pragma once
// The tool's seam to the console: arguments arrive and texts leave as UTF-8.
// Run lives in the tool's library; WriteOut and WriteErr in the executable (or a test).
#include <string>
#include <string_view>
#include <vector>

namespace quillon::dict {

// The tool itself; `args` excludes the program name. Returns the exit code.
int Run(const std::vector<std::string>& args);

void WriteOut(std::string_view utf8);
void WriteErr(std::string_view utf8);

} // namespace quillon::dict
