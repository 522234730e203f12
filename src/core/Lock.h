#pragma once
// The re-entrant lock of the libraries. It has the standard lock interface
// only, so std::lock_guard and std::unique_lock hold it.
#include <mutex>

namespace quillon {

// A re-entrant lock (critical section): the holding thread may take it again.
class TCriticalSection {
public:
  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

private:
  std::recursive_mutex m_;
};

} // namespace quillon
