# The Edge WebView2 SDK for the Windows build: only its headers
# (build/native/include). The webview header's Edge backend finds and loads
# the installed runtime itself, so no WebView2Loader.dll is linked or shipped.
# By default the package is restored from NuGet by the restore-only project
# in cmake/webview2-sdk, whose lock file pins the version and content hash.
set(WEBVIEW2_SDK_DIR "" CACHE PATH
    "Unpacked Microsoft.Web.WebView2 package, holding build/native/include (empty: restore the pinned one with dotnet)")

function(desktop_shell_restore_webview2 out_dir)
  set(project "${PROJECT_SOURCE_DIR}/cmake/webview2-sdk/webview2-sdk.csproj")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${project}" "${PROJECT_SOURCE_DIR}/cmake/webview2-sdk/packages.lock.json")
  file(READ "${project}" text)
  string(REGEX MATCH "Include=\"Microsoft.Web.WebView2\" Version=\"\\[([0-9.]+)\\]\"" _ "${text}")
  set(version "${CMAKE_MATCH_1}")
  set(nuget "${CMAKE_BINARY_DIR}/_deps/nuget")
  set(package "${nuget}/packages/microsoft.web.webview2/${version}")
  if(NOT EXISTS "${package}/build/native/include/WebView2.h")
    # The one on PATH (or a DOTNET_EXECUTABLE given), looked for anew each
    # time: a dotnet that is gone since is not one to use.
    find_program(DOTNET_EXECUTABLE dotnet NO_CACHE NO_CMAKE_SYSTEM_PATH)
    if(NOT DOTNET_EXECUTABLE)
      message(FATAL_ERROR "No dotnet to restore Microsoft.Web.WebView2 ${version}: "
                          "install the .NET SDK, or give WEBVIEW2_SDK_DIR")
    endif()
    message(STATUS "Restoring Microsoft.Web.WebView2 ${version} with dotnet")
    # Locked mode: the restore fails unless the package matches the lock file.
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1
              DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
              "${DOTNET_EXECUTABLE}" restore "${project}" --locked-mode
              --packages "${nuget}/packages"
              "-p:BaseIntermediateOutputPath=${nuget}/obj/"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${package}/build/native/include/WebView2.h")
      message(FATAL_ERROR "Restoring Microsoft.Web.WebView2 ${version} failed "
                          "(${rc}); or give WEBVIEW2_SDK_DIR")
    endif()
  endif()
  set(${out_dir} "${package}" PARENT_SCOPE)
endfunction()

if(WEBVIEW2_SDK_DIR)
  set(webview2_dir "${WEBVIEW2_SDK_DIR}")
else()
  desktop_shell_restore_webview2(webview2_dir)
endif()
if(NOT EXISTS "${webview2_dir}/build/native/include/WebView2.h")
  message(FATAL_ERROR "${webview2_dir} has no build/native/include/WebView2.h")
endif()

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE
  "${webview2_dir}/build/native/include")
