# Cross-build for 64-bit Windows with Debian's mingw-w64. The posix threading
# flavour of the compilers is the one that has std::thread, which Qt needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(Q7265_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${Q7265_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Q7265_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${Q7265_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW tree (and from a Qt
# built for it, given as CMAKE_PREFIX_PATH), never from the Linux system;
# programs (moc, rcc, uic) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${Q7265_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
