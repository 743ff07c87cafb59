# For cross toolchains. Boost is used header-only, and its headers are the
# same for every target, so the host's copy serves. Adding /usr/include itself
# to the search path would let the host's C library headers shadow the
# target's, so only its boost/ directory is exposed, through a link in a
# directory of its own.
set(TIVAL_HOST_BOOST_HEADERS /usr/include/boost)
set(TIVAL_BOOST_ONLY_INCLUDE ${CMAKE_BINARY_DIR}/boost-headers-only)
if(NOT CMAKE_IN_TRY_COMPILE AND NOT EXISTS ${TIVAL_BOOST_ONLY_INCLUDE}/boost/version.hpp
   AND EXISTS ${TIVAL_HOST_BOOST_HEADERS}/version.hpp)
  file(MAKE_DIRECTORY ${TIVAL_BOOST_ONLY_INCLUDE})
  file(CREATE_LINK ${TIVAL_HOST_BOOST_HEADERS} ${TIVAL_BOOST_ONLY_INCLUDE}/boost SYMBOLIC)
endif()
set(Boost_INCLUDE_DIR ${TIVAL_BOOST_ONLY_INCLUDE} CACHE PATH "Boost headers, and nothing else of the host's /usr/include")
# The host's BoostConfig.cmake describes the host's libraries: use the header search.
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)
