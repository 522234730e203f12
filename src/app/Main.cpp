// Quillon.exe: service, service installer or tray program, decided at start.
#include "app/Roles.h"
#include "core/CommandLine.h"
#include "core/WindowsInclude.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  return quillon::app::RunProgram(quillon::SplitArguments(quillon::FromW(arguments)));
}
