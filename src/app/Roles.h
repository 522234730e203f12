#pragma once
// The process entry: the library sections in their order, the choice of role
// from the service's state, and the roles themselves.
#include <vector>

#include "core/UString.h"

namespace quillon::app {

// Runs the program with the arguments after its name (the command line is
// read once, here); returns the process exit code.
int RunProgram(const std::vector<String>& arguments);

} // namespace quillon::app
