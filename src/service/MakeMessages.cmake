# Writes the event-log message table source (messages.mc) from the event table
# and the shipped dictionary:
#   cmake -DTABLE=EventTable.h -DDICTIONARY=Quillon.dic -DOUTPUT=messages.mc -P MakeMessages.cmake
# Each event kind and each category becomes one message in English (0x409)
# and Portuguese (Portugal) (0x816). The English text is the dictionary's
# en-GB translation of the table's text, or the table's text itself; the
# Portuguese one is the dictionary's pt-PT translation, which must exist: the
# build stops on a text without one, so the viewer never meets an English
# text in a Portuguese message table by accident.
cmake_minimum_required(VERSION 3.21)

# Marks for what must not reach CMake's lists or an escape as itself.
string(ASCII 1 kBackslash)
string(ASCII 2 kPercents)
string(ASCII 3 kSemicolon)
string(ASCII 4 kOpen)
string(ASCII 5 kClose)

function(fail message)
  message(FATAL_ERROR "MakeMessages: ${message}")
endfunction()

# C string literal body -> text (the table's escapes: \042 \" \\ \r \n). A line
# break is LF, as the dictionary file holds it.
function(unescape_c text out)
  string(REPLACE "\\\\" "${kBackslash}" text "${text}")
  string(REPLACE "\\042" "\"" text "${text}")
  string(REPLACE "\\\"" "\"" text "${text}")
  string(REPLACE "\\r\\n" "\n" text "${text}")
  string(REPLACE "${kSemicolon}" ";" text "${text}")
  string(REPLACE "${kOpen}" "[" text "${text}")
  string(REPLACE "${kClose}" "]" text "${text}")
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "${kBackslash}" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# XML text -> text (the entities the dictionary writes, and the marks put in
# below so that the text survives CMake's lists).
function(unescape_xml text out)
  string(REPLACE "${kSemicolon}" ";" text "${text}")
  string(REPLACE "${kOpen}" "[" text "${text}")
  string(REPLACE "${kClose}" "]" text "${text}")
  string(REPLACE "${kBackslash}" "\\" text "${text}")
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE "&quot;" "\"" text "${text}")
  string(REPLACE "&apos;" "'" text "${text}")
  string(REPLACE "&#13;" "" text "${text}")
  string(REPLACE "&#10;" "\n" text "${text}")
  string(REPLACE "&amp;" "&" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A text in the program's format -> message text: the n-th placeholder becomes
# %n, "%%" stays, a line break becomes %n (CR LF when formatted), and %0 ends the message without
# the line break the compiler would add. Sets <out> and <out>_COUNT.
function(message_text text out)
  set(whole "${text}")
  set(lone "")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "%%" "${kPercents}" text "${text}")
  set(result "")
  set(n 0)
  while(text MATCHES "%[-0-9.:*]*[A-Za-z]")
    set(placeholder "${CMAKE_MATCH_0}")
    string(FIND "${text}" "${placeholder}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(LENGTH "${placeholder}" length)
    math(EXPR rest "${at} + ${length}")
    string(SUBSTRING "${text}" ${rest} -1 text)
    math(EXPR n "${n} + 1")
    set(insert "%${n}")
    # "%1!" would start a printf-style format for the insertion.
    if(text MATCHES "^!")
      set(insert "%${n}!s!")
    endif()
    string(APPEND result "${before}${insert}")
    string(APPEND lone "${before}")
  endwhile()
  string(APPEND result "${text}")
  if("${lone}${text}" MATCHES "%")
    fail("a lone % in \"${whole}\"")
  endif()
  string(REPLACE "${kPercents}" "%%" result "${result}")
  string(REPLACE "\n" "%n" result "${result}")
  set(${out} "${result}%0" PARENT_SCOPE)
  set(${out}_COUNT ${n} PARENT_SCOPE)
endfunction()

foreach(var TABLE DICTIONARY OUTPUT)
  if(NOT DEFINED ${var})
    fail("-D${var}=... is missing")
  endif()
endforeach()

# The dictionary: native text -> translations.
file(READ "${DICTIONARY}" dic)
string(REPLACE "\r\n" "\n" dic "${dic}")
string(REPLACE "\\" "${kBackslash}" dic "${dic}")
string(REPLACE ";" "${kSemicolon}" dic "${dic}")
string(REPLACE "[" "${kOpen}" dic "${dic}")
string(REPLACE "]" "${kClose}" dic "${dic}")
string(REPLACE "</ENTRY>" ";" entries "${dic}")
set(index 0)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "<NATIVE>([^<]*)</NATIVE>")
    continue()
  endif()
  unescape_xml("${CMAKE_MATCH_1}" native)
  set(pt "")
  set(en "")
  if(entry MATCHES "<PT-PT>([^<]*)</PT-PT>")
    unescape_xml("${CMAKE_MATCH_1}" pt)
  endif()
  if(entry MATCHES "<EN-GB>([^<]*)</EN-GB>")
    unescape_xml("${CMAKE_MATCH_1}" en)
  endif()
  set(dic_native_${index} "${native}")
  set(dic_pt_${index} "${pt}")
  set(dic_en_${index} "${en}")
  math(EXPR index "${index} + 1")
endforeach()
set(dic_count ${index})

# Sets en and pt for a native text; stops the build without a pt-PT entry.
macro(translations native what)
  set(found -1)
  set(i 0)
  while(i LESS dic_count)
    if("${dic_native_${i}}" STREQUAL "${native}")
      set(found ${i})
      break()
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  if(found LESS 0 OR "${dic_pt_${found}}" STREQUAL "")
    fail("${what} \"${native}\" has no pt-PT translation in ${DICTIONARY}: add one with quillon-dict")
  endif()
  set(pt "${dic_pt_${found}}")
  set(en "${dic_en_${found}}")
  if("${en}" STREQUAL "")
    set(en "${native}")
  endif()
endmacro()

set(mc "; // Generated from EventTable.h and Quillon.dic by MakeMessages.cmake: edit those.
MessageIdTypedef=DWORD

SeverityNames=(Success=0x0:STATUS_SEVERITY_SUCCESS
               Informational=0x1:STATUS_SEVERITY_INFORMATIONAL
               Warning=0x2:STATUS_SEVERITY_WARNING
               Error=0x3:STATUS_SEVERITY_ERROR)

LanguageNames=(English=0x409:MSG00409)
LanguageNames=(Portuguese=0x816:MSG00816)
")

# One message in both languages; the placeholders must agree.
macro(add_message id severity symbol native what)
  translations("${native}" "${what}")
  message_text("${en}" en_text)
  message_text("${pt}" pt_text)
  message_text("${native}" native_text)
  if(NOT en_text_COUNT EQUAL native_text_COUNT OR NOT pt_text_COUNT EQUAL native_text_COUNT)
    fail("${what} \"${native}\": its translations take ${en_text_COUNT} and ${pt_text_COUNT} insertion strings, the text ${native_text_COUNT}")
  endif()
  string(APPEND mc "
MessageId=${id}
Severity=${severity}
SymbolicName=${symbol}
Language=English
${en_text}
.
Language=Portuguese
${pt_text}
.
")
endmacro()

# The two macros' bodies, each joined into one line (a row may span lines
# where the formatter wrapped it), then read row by row.
file(READ "${TABLE}" table)
string(REGEX REPLACE "\\\\\r?\n" " " table "${table}")
string(REPLACE ";" "${kSemicolon}" table "${table}")
string(REPLACE "[" "${kOpen}" table "${table}")
string(REPLACE "]" "${kClose}" table "${table}")
string(REPLACE "\n" ";" lines "${table}")
set(categories_body "")
set(events_body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#define QUILLON_EVENT_CATEGORIES\\(CATEGORY\\)(.*)$")
    set(categories_body "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#define QUILLON_EVENTS\\(EVENT\\)(.*)$")
    set(events_body "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(categories 0)
set(rest "${categories_body}")
while(rest MATCHES "^ *CATEGORY\\(([A-Za-z0-9_]+), *([0-9]+), *\"(([^\"\\\\]|\\\\.)*)\"\\)(.*)$")
  set(name ${CMAKE_MATCH_1})
  set(number ${CMAKE_MATCH_2})
  set(rest "${CMAKE_MATCH_5}")
  unescape_c("${CMAKE_MATCH_3}" text)
  math(EXPR expected "${categories} + 1")
  if(NOT number EQUAL expected)
    fail("category ${name} is number ${number}; categories are numbered 1, 2, ... in order")
  endif()
  set(categories ${number})
  set(category_${name} 1)
  add_message(${number} Success CATEGORY_${name} "${text}" "category ${name}")
endwhile()
if(NOT rest MATCHES "^ *$")
  fail("cannot read the category row: ${rest}")
endif()

set(events 0)
set(ids "")
set(rest "${events_body}")
while(rest MATCHES "^ *EVENT\\(([A-Za-z0-9_]+), *([0-9]+), *([A-Za-z]+), *([A-Za-z0-9_]+), *\"(([^\"\\\\]|\\\\.)*)\"\\)(.*)$")
  set(name ${CMAKE_MATCH_1})
  set(id ${CMAKE_MATCH_2})
  set(severity ${CMAKE_MATCH_3})
  set(category ${CMAKE_MATCH_4})
  set(rest "${CMAKE_MATCH_7}")
  unescape_c("${CMAKE_MATCH_5}" text)
  if(id IN_LIST ids)
    fail("event ${name} has the id ${id} of another kind")
  endif()
  list(APPEND ids ${id})
  if(severity STREQUAL "Information")
    set(severity Informational)
  elseif(NOT severity MATCHES "^(Warning|Error)$")
    fail("event ${name}: severity ${severity} is not Error, Warning or Information")
  endif()
  if(NOT DEFINED category_${category})
    fail("event ${name}: no category ${category} above it")
  endif()
  math(EXPR events "${events} + 1")
  add_message(${id} ${severity} EVENT_${name} "${text}" "event ${name}")
endwhile()
if(NOT rest MATCHES "^ *$")
  fail("cannot read the event row: ${rest}")
endif()
if(categories EQUAL 0 OR events EQUAL 0)
  fail("no categories or events found in ${TABLE}")
endif()

# Written only when it changes, so the message table is compiled again only then.
file(WRITE "${OUTPUT}.new" "${mc}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
