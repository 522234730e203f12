#pragma once
// Shared by the custom actions of QuillonSetup.dll.
// Present while a newer package removes the installed one. Windows Installer
// tells that removal by UPGRADINGPRODUCTCODE; wine's does not pass it on, so
// the newer package leaves this volatile key for the older one to see. wine
// removes the older version where RemoveExistingProducts stands, between the
// two immediate actions that set and clear the key; Windows removes it later,
// in the installation's script, and has UPGRADINGPRODUCTCODE.
inline constexpr wchar_t kUpgradeMark[] = L"SOFTWARE\\OSTREL\\QUILLON\\Upgrading";
