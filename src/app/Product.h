#pragma once
// The product's fixed names, in one place.
#include "core/UString.h"

namespace quillon::app::product {

// The service's name, the application title, the program name that is
// translated for the caption and the tray hint, and the instance mutex.
inline const String kName = u"Quillon";
// What the services console shows once the service is installed.
inline const String kServiceDisplayName = u"Quillon Service";

} // namespace quillon::app::product
