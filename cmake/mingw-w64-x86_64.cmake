# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread and friends need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TIVAL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TIVAL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIVAL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TIVAL_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the mingw-w64 tree only, never
# from the host's /usr, whose Linux builds would link or configure wrongly.
set(CMAKE_FIND_ROOT_PATH /usr/${TIVAL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/host_boost_headers.cmake)

# Everything but Windows' own DLLs is linked in, so tival.exe runs alone:
# libgcc, libstdc++ and winpthread included. No link time goes into the PE
# header, so that the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
