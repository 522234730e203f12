#include "ui/UiStrings.h"

#include "core/WindowsInclude.h"

// The linker's symbol for the start of this image: the program's own module,
// whose STRINGTABLE holds the texts.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillon {

const TResStringRec STrayIconCreateError{&__ImageBase, IDS_TRAY_ICON_CREATE};
const TResStringRec STrayIconRemoveError{&__ImageBase, IDS_TRAY_ICON_REMOVE};
const TResStringRec SCannotShowModal{&__ImageBase, IDS_CANNOT_SHOW_MODAL};

} // namespace quillon
