#pragma once
// The product's fixed names, in one place.
#include "core/UString.h"

namespace quillon::app::product {

// The service's name, the application title, the program name that is
// translated for the caption and the tray hint, and the instance mutex.
inline const String kName = u"Quillon";
// What the services console shows once the service is installed.
inline const String kServiceDisplayName = u"Quillon Service";
// Its description there, set by /INSTALL and by the Windows Installer
// packages (packaging/CMakeLists.txt reads the text from this line).
inline const String kServiceDescription =
    u"Runs the Quillon agent on this computer. Start Quillon.exe to open its window.";

} // namespace quillon::app::product
