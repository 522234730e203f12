#pragma once
// A form's translatable texts live in one table per form, a macro that lists
// TEXT(component, property, "native text") rows. The form takes its texts from
// the table (QUILLON_FORM_TEXT_CONSTANT), and the program's resource script
// puts the same table into the executable as a FORMTEXT resource
// (QUILLON_FORM_TEXT_ROW), which is how `quillon-dict extract` finds the texts
// that the form translator will look up. Readable by the resource compiler.
// Texts are C string literals in UTF-8; a double quote inside one is written
// \" as C++ wants it, which windres stores right after a warning.
//
//   FORMNAME FORMTEXT
//   BEGIN
//     "FormName\0"
//     QUILLON_FORMNAME_TEXTS(QUILLON_FORM_TEXT_ROW)
//   END

// Component, property and text, each UTF-8 and ended by NUL.
#define QUILLON_FORM_TEXT_ROW(component, property, text) #component "\0" #property "\0" text "\0"

// A constant `component_property` holding the text.
#define QUILLON_FORM_TEXT_CONSTANT(component, property, text)                                                          \
  inline constexpr const char16_t* component##_##property = u"" text;
