# What the Windows build ships is reproducible: two clean builds of the same
# sources in different folders give the same bytes, so that anyone can rebuild
# a signed release and compare.
#  - The PE header's time stamp (and the export directory's) is zero, not the
#    time of the link.
#  - Paths of the source and build folders are written as ./ and build/ (debug
#    information, __FILE__), so no build folder is named in a shipped file or
#    in the debug symbols beside it.
#  - What needs a date (the packages' creation time, the dates of the files in
#    their cabinet, the signatures' signing time) takes QUILLON_SOURCE_DATE_EPOCH.
#
# QUILLON_SOURCE_DATE_EPOCH: SOURCE_DATE_EPOCH from the environment when set
# (the usual convention of reproducible builds), otherwise the time of the
# last commit of the sources, otherwise 1 January 1980 (the first date a
# cabinet can hold). Taken when CMake configures.
if(NOT WIN32)
  return()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  set(epoch "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
# A cabinet holds DOS dates, which start in 1980.
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS 315532800)
  set(epoch 315532800)
endif()
# Cached for the tests, which read it from CMakeCache.txt.
set(QUILLON_SOURCE_DATE_EPOCH ${epoch} CACHE INTERNAL "")

# The build folder last: of several matching maps the compiler takes the last,
# and the build folder usually lies inside the sources.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
add_link_options(-Wl,--no-insert-timestamp)
