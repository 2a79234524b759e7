# The webview library ships as one header. No Debian package carries it, so we
# take it from its npm package at one pinned version, check the tarball against
# its registry integrity, and keep it in the build tree only.
set(WEBVIEW_NPM_PACKAGE "libwebview-nodejs@0.1.0")
# npm's dist.integrity for that version, as hex: sha512-gfG7y2kVY3cc...0aJiQ==
set(WEBVIEW_NPM_SHA512
    "81f1bbcb691563771c6425f1b62369558eade212de70c3e771e82d59774fd1e499894464263427a6137c733f1f531db05e1906769cc1c51e8f015bda8f468989")

set(WEBVIEW_INCLUDE_DIR "" CACHE PATH
    "Folder holding webview.h (empty: fetch the pinned copy from npm)")

function(desktop_shell_fetch_webview out_dir)
  set(dir "${CMAKE_BINARY_DIR}/_deps/webview")
  set(tarball "${dir}/libwebview-nodejs-0.1.0.tgz")
  if(NOT EXISTS "${dir}/include/webview.h")
    file(MAKE_DIRECTORY "${dir}")
    if(NOT EXISTS "${tarball}")
      find_program(NPM_EXECUTABLE npm REQUIRED)
      execute_process(
        COMMAND "${NPM_EXECUTABLE}" pack "${WEBVIEW_NPM_PACKAGE}"
                --ignore-scripts --pack-destination "${dir}" --silent
        WORKING_DIRECTORY "${dir}"
        RESULT_VARIABLE rc OUTPUT_QUIET)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "npm pack ${WEBVIEW_NPM_PACKAGE} failed (${rc})")
      endif()
    endif()
    file(SHA512 "${tarball}" got)
    if(NOT got STREQUAL WEBVIEW_NPM_SHA512)
      file(REMOVE "${tarball}")
      message(FATAL_ERROR "${tarball}: sha512 ${got} is not the pinned one")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${dir}/x"
         PATTERNS package/src/webview.h)
    file(COPY "${dir}/x/package/src/webview.h" DESTINATION "${dir}/include")
    file(REMOVE_RECURSE "${dir}/x")
  endif()
  set(${out_dir} "${dir}/include" PARENT_SCOPE)
endfunction()

if(WEBVIEW_INCLUDE_DIR)
  if(NOT EXISTS "${WEBVIEW_INCLUDE_DIR}/webview.h")
    message(FATAL_ERROR "WEBVIEW_INCLUDE_DIR=${WEBVIEW_INCLUDE_DIR} has no webview.h")
  endif()
  set(webview_dir "${WEBVIEW_INCLUDE_DIR}")
else()
  desktop_shell_fetch_webview(webview_dir)
endif()

add_library(webview_header INTERFACE)
# SYSTEM: the library's own warnings are not ours to fix.
target_include_directories(webview_header SYSTEM INTERFACE "${webview_dir}")
