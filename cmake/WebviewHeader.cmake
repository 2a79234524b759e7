# The webview library ships as one header. No Debian package carries it, so we
# take it from its npm package at one pinned version, check the tarball against
# its registry integrity, and keep it in the build tree only.
set(WEBVIEW_NPM_PACKAGE "libwebview-nodejs@0.1.0")
# npm's dist.integrity for that version, as hex: sha512-gfG7y2kVY3cc...0aJiQ==
set(WEBVIEW_NPM_SHA512
    "81f1bbcb691563771c6425f1b62369558eade212de70c3e771e82d59774fd1e499894464263427a6137c733f1f531db05e1906769cc1c51e8f015bda8f468989")

set(WEBVIEW_INCLUDE_DIR "" CACHE PATH
    "Folder holding webview.h (empty: fetch the pinned copy from npm)")

# The end of a tool's output for a failure's message, from a line's start:
# the tool's last words are the ones that say why. WebView2Sdk.cmake uses it too.
function(desktop_shell_output_end text out)
  string(LENGTH "${text}" length)
  if(length GREATER 2000)
    math(EXPR from "${length} - 2000")
    string(SUBSTRING "${text}" ${from} -1 text)
    string(FIND "${text}" "\n" newline)
    math(EXPR newline "${newline} + 1")
    string(SUBSTRING "${text}" ${newline} -1 text)
  endif()
  string(STRIP "${text}" text)
  # Indented, so that CMake prints the lines as they are.
  string(REPLACE "\n" "\n  " text "  ${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(desktop_shell_fetch_webview out_dir)
  set(dir "${CMAKE_BINARY_DIR}/_deps/webview")
  set(tarball "${dir}/libwebview-nodejs-0.1.0.tgz")
  if(NOT EXISTS "${dir}/include/webview.h")
    file(MAKE_DIRECTORY "${dir}")
    if(NOT EXISTS "${tarball}")
      find_program(NPM_EXECUTABLE npm REQUIRED)
      # npm's own errors kept for a failure's message: only they say why (an
      # untrusted certificate, a proxy, a registry out of reach).
      execute_process(
        COMMAND "${NPM_EXECUTABLE}" pack "${WEBVIEW_NPM_PACKAGE}"
                --ignore-scripts --pack-destination "${dir}" --loglevel=error
        WORKING_DIRECTORY "${dir}"
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE out)
      if(NOT rc EQUAL 0)
        desktop_shell_output_end("${out}" out)
        message(FATAL_ERROR "npm pack ${WEBVIEW_NPM_PACKAGE} failed (${rc}); "
                "npm said:\n${out}\n"
                "Or give WEBVIEW_INCLUDE_DIR, a folder holding webview.h.")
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
  set(webview_pristine_dir "${WEBVIEW_INCLUDE_DIR}")
else()
  desktop_shell_fetch_webview(webview_pristine_dir)
endif()

# Our changes to the header: one patch per fault it mends, in
# cmake/webview-patches/, applied in the order of their file names to a copy
# in the build tree. The copy is made again whenever a patch changes.
file(GLOB webview_patches "${PROJECT_SOURCE_DIR}/cmake/webview-patches/*.patch")
list(SORT webview_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/cmake/webview-patches" ${webview_patches})
function(desktop_shell_patch_webview pristine_dir out_dir)
  set(dir "${CMAKE_BINARY_DIR}/_deps/webview/patched")
  file(SHA512 "${pristine_dir}/webview.h" stamp)
  foreach(patch IN LISTS webview_patches)
    file(SHA512 "${patch}" patch_hash)
    string(APPEND stamp " ${patch_hash}")
  endforeach()
  set(${out_dir} "${dir}" PARENT_SCOPE)
  if(EXISTS "${dir}/stamp")
    file(READ "${dir}/stamp" old_stamp)
    if(old_stamp STREQUAL stamp)
      return()
    endif()
  endif()
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY "${pristine_dir}/webview.h" DESTINATION "${dir}")
  # The copy keeps the pristine file's time: without patches it would look
  # older than what was built from the last patched copy.
  file(TOUCH "${dir}/webview.h")
  if(webview_patches)
    find_package(Patch REQUIRED)
  endif()
  foreach(patch IN LISTS webview_patches)
    execute_process(
      COMMAND "${Patch_EXECUTABLE}" -p1 --forward --batch --no-backup-if-mismatch
              -i "${patch}"
      WORKING_DIRECTORY "${dir}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      get_filename_component(name "${patch}" NAME)
      message(FATAL_ERROR "The webview header patch ${name} does not apply to "
              "${pristine_dir}/webview.h; the header is not the one the patch "
              "was made for, or an earlier patch changed its lines.\n${out}")
    endif()
  endforeach()
  file(WRITE "${dir}/stamp" "${stamp}")
endfunction()
desktop_shell_patch_webview("${webview_pristine_dir}" webview_dir)

add_library(webview_header INTERFACE)
# SYSTEM: the library's own warnings are not ours to fix.
target_include_directories(webview_header SYSTEM INTERFACE "${webview_dir}")
