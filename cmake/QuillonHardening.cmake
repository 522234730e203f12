# What a scanner of shipped Windows binaries checks, in every image the build
# links (the programs, the setup DLL and the tests alike):
#  - a stack protector in functions with arrays or address-taken locals; the
#    check and the canary's set-up come from GCC's libssp, linked statically;
#  - _FORTIFY_SOURCE=2: mingw-w64's headers then check, where the compiler
#    knows the destination's size, memcpy, memmove, mempcpy, memset, strcpy,
#    strcat, strncpy, strncat, wcscpy, wcscat, memcpy_s, the sprintf and
#    snprintf families, gets, fgets, fread, tmpnam, and read and the open
#    family's mode argument (io.h); the failing check is libssp's too;
#  - TERMINAL_SERVER_AWARE on the programs, so that Remote Desktop hosts apply
#    no compatibility shims to them;
#  - on x86, NO_SEH: GNU ld writes no SafeSEH table, and with the DWARF
#    exceptions of this toolchain no code of ours puts a handler on the
#    structured exception chain, so the image says it has none.
# GNU ld sets DYNAMIC_BASE, NX_COMPAT and, on x64, HIGH_ENTROPY_VA by itself.
if(NOT WIN32)
  return()
endif()

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>")
add_compile_definitions("$<$<COMPILE_LANGUAGE:C,CXX>:_FORTIFY_SOURCE=2>")
# At the link it brings in libssp.
add_link_options(-fstack-protector-strong)
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--tsaware>")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(-Wl,--no-seh)
endif()
