# The Edge WebView2 SDK for the Windows build: only its headers
# (build/native/include). The webview header's Edge backend finds and loads
# the installed runtime itself, so no WebView2Loader.dll is linked or shipped.
# By default the pinned package file is downloaded from the NuGet feed,
# checked against its SHA-512 and unpacked by CMake: no NuGet client.
set(WEBVIEW2_SDK_VERSION "1.0.4314.35")
# SHA-512 of microsoft.web.webview2.1.0.4314.35.nupkg as the feed serves it,
# repository signature included. NuGet's lock-file contentHash of the same
# version (x5MFf2W0...UuBkSQ==) leaves the signature out, so it is not this.
set(WEBVIEW2_SDK_SHA512
    "70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433")

set(WEBVIEW2_SDK_DIR "" CACHE PATH
    "Unpacked Microsoft.Web.WebView2 package, holding build/native/include (empty: fetch the pinned one)")
set(WEBVIEW2_SDK_FEED "https://api.nuget.org/v3-flatcontainer" CACHE STRING
    "NuGet feed (its flat container address) the pinned WebView2 SDK package is fetched from")

function(desktop_shell_fetch_webview2 out_dir)
  set(id "microsoft.web.webview2")
  set(name "${id}.${WEBVIEW2_SDK_VERSION}")
  set(dir "${CMAKE_BINARY_DIR}/_deps/webview2-sdk")
  set(package "${dir}/${name}")
  set(${out_dir} "${package}" PARENT_SCOPE)
  if(EXISTS "${package}/build/native/include/WebView2.h")
    return()
  endif()
  set(nupkg "${dir}/${name}.nupkg")
  set(url "${WEBVIEW2_SDK_FEED}/${id}/${WEBVIEW2_SDK_VERSION}/${name}.nupkg")
  message(STATUS "Fetching Microsoft.Web.WebView2 ${WEBVIEW2_SDK_VERSION}")
  # Without EXPECTED_HASH here: a failed download then reports its status and
  # log instead of stopping at once; the hash is checked below.
  file(DOWNLOAD "${url}" "${nupkg}" TLS_VERIFY ON STATUS status LOG log)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    list(GET status 1 reason)
    file(REMOVE "${nupkg}")
    desktop_shell_output_end("${log}" log)
    message(FATAL_ERROR "Fetching ${url} failed: ${reason} (${code}). "
            "The download's log ends:\n${log}\n"
            "Or give WEBVIEW2_SDK_DIR, an unpacked copy of the package.")
  endif()
  file(SHA512 "${nupkg}" got)
  if(NOT got STREQUAL WEBVIEW2_SDK_SHA512)
    file(REMOVE "${nupkg}")
    message(FATAL_ERROR "${url}: sha512 ${got} is not the pinned one")
  endif()
  file(REMOVE_RECURSE "${package}.part")
  file(ARCHIVE_EXTRACT INPUT "${nupkg}" DESTINATION "${package}.part"
       PATTERNS build/native/include WebView2.idl)
  file(REMOVE "${nupkg}")
  # Renamed once whole, so that a broken unpacking is never taken for the SDK.
  file(REMOVE_RECURSE "${package}")
  file(RENAME "${package}.part" "${package}")
endfunction()

if(WEBVIEW2_SDK_DIR)
  set(webview2_dir "${WEBVIEW2_SDK_DIR}")
else()
  desktop_shell_fetch_webview2(webview2_dir)
endif()
if(NOT EXISTS "${webview2_dir}/build/native/include/WebView2.h")
  message(FATAL_ERROR "${webview2_dir} has no build/native/include/WebView2.h")
endif()

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE
  "${webview2_dir}/build/native/include")
