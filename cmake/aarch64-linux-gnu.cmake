# Cross-compiles for 64-bit ARM Linux (Raspberry Pi OS, ARM laptops) with
# Debian's aarch64 cross compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TIVAL_AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TIVAL_AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TIVAL_AARCH64_TRIPLET}-g++)

# Libraries, headers and packages come from the cross tree only, never from
# the host's /usr, whose x86-64 builds would link or configure wrongly.
set(CMAKE_FIND_ROOT_PATH /usr/${TIVAL_AARCH64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/host_boost_headers.cmake)
