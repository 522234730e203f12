// Quillon.exe: service, service installer or tray program, decided at start.
#include "app/Roles.h"
#include "core/cmdline.h"
#include "core/windows_include.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  return quillon::app::RunProgram(quillon::SplitArguments(quillon::FromW(arguments)));
}
