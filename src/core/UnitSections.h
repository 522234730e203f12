#pragma once
// Library start-up and shut-down sections, run in an order written down in one
// place (the program's entry, or a test's fixture) instead of being left to the
// order of static initialisation.
#include <initializer_list>
#include <vector>

namespace quillon {

struct UnitSection {
  const char* Name;
  void (*Initialization)(); // may be null
  void (*Finalization)();   // may be null
};

// The core runtime's own section (format settings from the regional settings).
extern const UnitSection kCoreUnit;

// Runs the initialization sections in the given order. If one raises, the
// finalizations of those already run are run (in reverse) and the error
// propagates. The destructor runs the finalizations in reverse order.
class UnitSections {
public:
  explicit UnitSections(std::initializer_list<UnitSection> units);
  ~UnitSections();
  UnitSections(const UnitSections&) = delete;
  UnitSections& operator=(const UnitSections&) = delete;

private:
  void Finalize() noexcept;
  std::vector<UnitSection> done_;
};

} // namespace quillon
