#pragma once
// Splits a Windows command line into arguments by the rules CommandLineToArgvW
// documents, so the start-up switch test needs no shell library.
#include <vector>

#include "core/UString.h"

namespace quillon {

// The first argument is the program name: up to the next quote when it starts
// with one, else up to the first space or tab. The others are separated by
// spaces and tabs; quotes group and are removed; 2n backslashes before a quote
// give n backslashes, 2n+1 give n and a literal quote; "" inside quotes is a
// literal quote; other backslashes are literal.
std::vector<String> SplitCommandLine(StringView line);
// The arguments after the program name (what wWinMain receives), by the same
// rules as the arguments above.
std::vector<String> SplitArguments(StringView arguments);

} // namespace quillon
