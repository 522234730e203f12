/*
 * Keeps a window's state and bounds, together with the screen size, in one INI section per window
 * name. Each call builds its own TMemIniFile and so reads the file afresh. Saving changes the
 * section in memory and then writes the whole file once; loading only reads.
 */
#include "foundation/FormGeometry.h"

#include "foundation/IniFile.h"

namespace quillon {

void SaveFormGeometry(TGeometryWindow& window, const String& name, const String& iniFile, TScreenSize screen) {
  TMemIniFile ini(iniFile);
  const String section = u"FORM_" + name;
  ini.WriteInteger(section, u"ScrWidth", screen.Width);
  ini.WriteInteger(section, u"ScrHeight", screen.Height);
  int state = 1;
  switch (window.GetWindowState()) {
  case TWindowState::wsNormal: state = 1; break;
  case TWindowState::wsMinimized: state = 2; break;
  case TWindowState::wsMaximized: state = 3; break;
  }
  ini.WriteInteger(section, u"WindowState", state);
  ini.WriteInteger(section, u"Width", window.GetWidth());
  ini.WriteInteger(section, u"Height", window.GetHeight());
  ini.WriteInteger(section, u"Left", window.GetLeft());
  ini.WriteInteger(section, u"Top", window.GetTop());
  ini.UpdateFile();
}

void LoadFormGeometry(TGeometryWindow& window, const String& name, const String& iniFile, TScreenSize screen) {
  TMemIniFile ini(iniFile);
  const String section = u"FORM_" + name;
  if (!ini.SectionExists(section)) {
    int width = screen.Width, height = screen.Height;
    // The result is not needed: width and height start as the screen's and a parent replaces them.
    // On a 1920 by 1080 screen an 800 by 600 window lands at 560, 240.
    window.GetParentSize(width, height);
    // Integer division truncates toward zero, also for a window larger than its parent.
    window.SetBounds((width - window.GetWidth()) / 2, (height - window.GetHeight()) / 2, window.GetWidth(),
                     window.GetHeight());
    return;
  }
  // A stored geometry from another screen would put the window off screen;
  // one matching dimension is taken as the same screen.
  if (ini.ReadInteger(section, u"ScrWidth", 0) != screen.Width &&
      ini.ReadInteger(section, u"ScrHeight", 0) != screen.Height)
    return;
  // A missing or unknown number leaves the window's state as it is.
  switch (ini.ReadInteger(section, u"WindowState", 0)) {
  case 1: window.SetWindowState(TWindowState::wsNormal); break;
  case 2: window.SetWindowState(TWindowState::wsMinimized); break;
  case 3: window.SetWindowState(TWindowState::wsMaximized); break;
  default: break;
  }
  // This asks the window, not the file, so the stored state has to be applied first. A maximised
  // window is given no bounds.
  if (window.GetWindowState() != TWindowState::wsMaximized) {
    window.SetBounds(ini.ReadInteger(section, u"Left", 0), ini.ReadInteger(section, u"Top", 0),
                     ini.ReadInteger(section, u"Width", 0), ini.ReadInteger(section, u"Height", 0));
  }
}

} // namespace quillon
