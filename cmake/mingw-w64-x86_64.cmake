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

# Boost is used header-only, and its headers are the same for every target,
# so the host's copy serves. Adding /usr/include itself to the search path
# would let glibc's headers shadow the Windows ones, so only its boost/
# directory is exposed, through a link in a directory of its own.
set(TIVAL_HOST_BOOST_HEADERS /usr/include/boost)
set(TIVAL_BOOST_ONLY_INCLUDE ${CMAKE_BINARY_DIR}/boost-headers-only)
if(NOT CMAKE_IN_TRY_COMPILE AND NOT EXISTS ${TIVAL_BOOST_ONLY_INCLUDE}/boost/version.hpp
   AND EXISTS ${TIVAL_HOST_BOOST_HEADERS}/version.hpp)
  file(MAKE_DIRECTORY ${TIVAL_BOOST_ONLY_INCLUDE})
  file(CREATE_LINK ${TIVAL_HOST_BOOST_HEADERS} ${TIVAL_BOOST_ONLY_INCLUDE}/boost SYMBOLIC)
endif()
set(Boost_INCLUDE_DIR ${TIVAL_BOOST_ONLY_INCLUDE} CACHE PATH "Boost headers, and nothing else of the host's /usr/include")
# The host's BoostConfig.cmake describes Linux libraries: use the header search.
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)

# Everything but Windows' own DLLs is linked in, so tival.exe runs alone:
# libgcc, libstdc++ and winpthread included.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
