#pragma once
// The main window's translatable texts: TConfigFRM sets them from this table,
// and Quillon.rc carries the same table (see translate/FormTexts.h).
#include "translate/FormTexts.h"

#define QUILLON_CONFIGFRM_TEXTS(TEXT)                                                                                  \
  TEXT(ConfigFRM, Caption, "Quillon")                                                                                  \
  TEXT(BTNExit, Caption, "&Exit")                                                                                      \
  TEXT(BTNOk, Caption, "&OK")                                                                                          \
  TEXT(BTNApply, Caption, "&Apply")                                                                                    \
  TEXT(MIRestore, Caption, "Restore")                                                                                  \
  TEXT(MIExit, Caption, "Exit")

#ifndef RC_INVOKED
namespace quillon::app::configfrm_texts {
QUILLON_CONFIGFRM_TEXTS(QUILLON_FORM_TEXT_CONSTANT)
} // namespace quillon::app::configfrm_texts
#endif
