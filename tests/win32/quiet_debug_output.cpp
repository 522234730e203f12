// GoogleTest hands the text of every failed or skipped check to
// OutputDebugStringA as well. Under wine that raises an exception for a
// debugger to see, and wine's 32-bit exception dispatch under qemu's user-mode
// emulator ends the process ("uncaught target signal 11") at the first such
// check, hiding every result after it. The runner's import of that call is
// bound here to a no-op instead; the texts still reach stdout.
#include "core/WindowsInclude.h"

namespace {
void WINAPI QuietDebugOutput(LPCSTR) {}
} // namespace

extern "C" {
// The import slot the compiler calls through (i686 name decoration), defined
// here so the linker takes it instead of kernel32's.
decltype(&::OutputDebugStringA)
    quillon_output_debug_string_a __asm__("__imp__OutputDebugStringA@4") = &QuietDebugOutput;
}
