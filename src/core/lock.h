#pragma once
// The re-entrant lock of the libraries.
#include <mutex>

namespace quillon {

// A re-entrant lock (critical section): the holding thread may take it again.
class TCriticalSection {
public:
  void Acquire() { m_.lock(); }
  void Release() { m_.unlock(); }
  bool TryAcquire() { return m_.try_lock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

private:
  std::recursive_mutex m_;
};

} // namespace quillon
