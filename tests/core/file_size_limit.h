// Runs a piece of work in a child process whose files cannot grow past a
// limit: a write stops there, as on a full disk or a quota (POSIX only).
#pragma once

#ifndef _WIN32
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::testing {

// The work's result as the child's exit status, or -1 when the child did not
// end normally.
inline int UnderFileSizeLimit(rlim_t bytes, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(work());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

} // namespace quillon::testing
#endif
