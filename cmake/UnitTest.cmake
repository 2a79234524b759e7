# desktop_shell_unit_test(name SOURCES ... [LIBRARIES ...] [DEFINITIONS ...]
#                         [XVFB])
# A GoogleTest program whose tests CTest runs one by one under the label
# unit, built with the project's warnings and listed in the target
# unit_test_programs (what the sanitizer build builds). XVFB: the program
# needs a display and runs as one test in a display of its own.
# Windows programs are whole programs (no MinGW runtime DLLs for Wine to find).
if(NOT TARGET unit_test_programs)
  add_custom_target(unit_test_programs)
endif()

function(desktop_shell_unit_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "XVFB" ""
                        "SOURCES;LIBRARIES;DEFINITIONS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${desktop_shell_warnings})
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  if(MINGW)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(arg_XVFB)
    add_test(NAME unit.${name} COMMAND xvfb-run -a $<TARGET_FILE:${name}>)
    set_tests_properties(unit.${name} PROPERTIES LABELS unit TIMEOUT 120)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS unit)
  endif()
  add_dependencies(unit_test_programs ${name})
endfunction()
