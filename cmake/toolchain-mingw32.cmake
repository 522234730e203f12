# Cross build for Windows with the mingw-w64 posix-thread compilers, fully static.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUILLON_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER   ${QUILLON_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLON_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${QUILLON_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLON_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
