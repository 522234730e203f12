#include "core/UnitSections.h"

#include "core/SysUtils.h"

namespace quillon {

const UnitSection kCoreUnit{"core", &InitFormatSettings, nullptr};

UnitSections::UnitSections(std::initializer_list<UnitSection> units) {
  try {
    for (const auto& u : units) {
      if (u.Initialization) u.Initialization();
      done_.push_back(u);
    }
  } catch (...) {
    Finalize();
    throw;
  }
}

UnitSections::~UnitSections() { Finalize(); }

void UnitSections::Finalize() noexcept {
  while (!done_.empty()) {
    UnitSection u = done_.back();
    done_.pop_back();
    // A finalization that fails must not keep the others from running.
    try {
      if (u.Finalization) u.Finalization();
    } catch (...) {
    }
  }
}

} // namespace quillon
