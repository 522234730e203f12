#pragma once
// String resource identifiers of the program's built-in message texts
// (STRINGTABLE of Quillon.exe). Shared by the C++ code and the .rc script.
#define IDS_ALREADY_RUNNING 1000
#define IDS_STARTUP_FAILED 1001

// Button glyphs.
#define IDI_GLYPH_EXIT 101
#define IDI_GLYPH_OK 102
#define IDI_GLYPH_APPLY 103
