# Checks the built desktop-shell.exe without running it: a GUI-subsystem
# program of at most 1 MiB that imports only DLLs every Windows x86-64 has (so
# the one file runs on a clean machine, without MinGW's runtime DLLs),
# carrying its manifest and version resource, whose entry is the C runtime's
# for WinMain: MSVC's linker looks for WinMain in a GUI program, and a main of
# ours there would not link.
#   cmake -DOBJDUMP=... -DNM=... -DPROGRAM=... -DOBJECTS=a.obj|b.obj
#         -P CheckProgram.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls
  advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
  shell32.dll shlwapi.dll user32.dll version.dll)

file(SIZE "${PROGRAM}" size)
if(size GREATER 1048576)
  message(FATAL_ERROR "${PROGRAM} is ${size} bytes, more than 1 MiB")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${rc})")
endif()
if(NOT dump MATCHES "Subsystem[\t ]+00000002")
  message(FATAL_ERROR "not a Windows GUI program")
endif()
if(NOT dump MATCHES "AddressOfEntryPoint[\t ]+0*[1-9a-fA-F]")
  message(FATAL_ERROR "no entry point")
endif()

# The program's own objects: WinMain defined once, main nowhere.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(winmain 0)
foreach(object IN LISTS objects)
  execute_process(COMMAND "${NM}" --defined-only "${object}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${object} failed (${rc})")
  endif()
  string(PREPEND symbols "\n")
  if(symbols MATCHES "[\r\n][0-9a-fA-F]+ T main[\r\n]")
    message(FATAL_ERROR "${object} defines main: MSVC would not link it as a GUI program")
  endif()
  if(symbols MATCHES "[\r\n][0-9a-fA-F]+ T WinMain[\r\n]")
    math(EXPR winmain "${winmain} + 1")
  endif()
endforeach()
if(NOT winmain EQUAL 1)
  message(FATAL_ERROR "WinMain is defined ${winmain} times in the program's objects")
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
