#pragma once
// Runs a function when the scope ends, also by an exception: for a clean-up
// that has no handle of its own to own (a GDI object selected back, a COM
// apartment left, windows enabled again after a modal loop).
#include <utility>

namespace quillon {

template <class F>
class ScopeExit {
public:
  explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { f_(); }

private:
  F f_;
};

} // namespace quillon
