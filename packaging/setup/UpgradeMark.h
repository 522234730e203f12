#pragma once
// Shared by the custom actions of QuillonSetup.dll.
// Present while a newer package removes the installed one, in the tests under
// wine only. Windows Installer tells that removal by UPGRADINGPRODUCTCODE;
// wine's runs it as a separate "msiexec /i ... REMOVE=ALL" without it, so the
// tests' installations (QUILLON_TEST_UPGRADE_MARK=1) leave this volatile key
// for the older package to see. wine removes the older version where
// RemoveExistingProducts stands, between the two immediate actions that set
// and clear the key.
inline constexpr wchar_t kUpgradeMark[] = L"SOFTWARE\\OSTREL\\QUILLON\\Upgrading";
