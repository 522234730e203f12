/* String-table ids of the UI layer's built-in messages; their English texts
   are in UiStrings.rc, which every program linking the UI layer includes. */
#pragma once

#define IDS_TRAY_ICON_CREATE 2000
#define IDS_TRAY_ICON_REMOVE 2001
#define IDS_CANNOT_SHOW_MODAL 2002

#ifndef RC_INVOKED
#include "core/ResStrings.h"

namespace quillon {
// "Cannot create shell notification icon"
extern const TResStringRec STrayIconCreateError;
// "Cannot remove shell notification icon"
extern const TResStringRec STrayIconRemoveError;
// "Cannot make a visible window modal"
extern const TResStringRec SCannotShowModal;
} // namespace quillon
#endif
