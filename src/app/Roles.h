#pragma once
// The process entry: the library sections in their order, the choice of role
// from the service's state, and the roles themselves.
namespace quillon::app {

// Runs the program; returns the process exit code.
int RunProgram();

} // namespace quillon::app
