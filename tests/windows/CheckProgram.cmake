# Checks the built desktop-shell.exe without running it: a GUI-subsystem
# program that imports only DLLs every Windows x86-64 has (so the one file
# runs on a clean machine, without MinGW's runtime DLLs), carrying its
# manifest and version resource.
#   cmake -DOBJDUMP=... -DPROGRAM=... -P CheckProgram.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls
  advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
  shell32.dll shlwapi.dll user32.dll version.dll)

execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${rc})")
endif()
if(NOT dump MATCHES "Subsystem[\t ]+00000002")
  message(FATAL_ERROR "not a Windows GUI program")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
set(foreign "")
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  message(STATUS "imports ${dll}")
  if(NOT dll IN_LIST system_dlls)
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "imports DLLs that not every Windows has: ${foreign}")
endif()

file(STRINGS "${PROGRAM}" manifest REGEX "PerMonitorV2|>UTF-8<|Common-Controls|supportedOS")
foreach(wanted PerMonitorV2 ">UTF-8<" "Microsoft.Windows.Common-Controls" supportedOS)
  if(NOT manifest MATCHES "${wanted}")
    message(FATAL_ERROR "the manifest lacks ${wanted}")
  endif()
endforeach()
file(STRINGS "${PROGRAM}" version ENCODING UTF-16LE REGEX "VA Dorodu Dedudoz")
if(NOT version)
  message(FATAL_ERROR "no version resource naming VA Dorodu Dedudoz")
endif()
