# uriparser for the Windows build. Debian packages it for Linux only, so here
# it is either built from a uriparser source tree with the same compiler
# (URIPARSER_SOURCE_DIR) or taken from an installed CMake package (vcpkg,
# MSYS2). Defines uriparser::uriparser when one of them is there.
set(URIPARSER_SOURCE_DIR "" CACHE PATH
    "uriparser source tree for the Windows build (empty: an installed package)")

if(URIPARSER_SOURCE_DIR)
  if(NOT EXISTS "${URIPARSER_SOURCE_DIR}/include/uriparser/Uri.h")
    message(FATAL_ERROR "URIPARSER_SOURCE_DIR=${URIPARSER_SOURCE_DIR} is no uriparser tree")
  endif()
  # Static, whichever uriparser release it is: older ones read
  # BUILD_SHARED_LIBS through option(), newer ones URIPARSER_SHARED_LIBS.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(URIPARSER_SHARED_LIBS OFF CACHE BOOL "" FORCE)
  set(URIPARSER_BUILD_DOCS OFF CACHE BOOL "" FORCE)
  set(URIPARSER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(URIPARSER_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
  add_subdirectory("${URIPARSER_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/uriparser"
                   EXCLUDE_FROM_ALL SYSTEM)
  target_compile_definitions(uriparser INTERFACE URI_STATIC_BUILD)
  if(NOT TARGET uriparser::uriparser)
    add_library(uriparser::uriparser ALIAS uriparser)
  endif()
else()
  find_package(uriparser 0.9 CONFIG QUIET)
endif()

if(NOT TARGET uriparser::uriparser)
  message(WARNING "No uriparser for Windows (set URIPARSER_SOURCE_DIR): the "
                  "address filter and its tests are left out of this build.")
endif()
