# The sanitizer tree: configured and built once by the test sanitizers.build,
# then used by sanitizers.unit (the unit tests once more) and fuzz.* (each
# libFuzzer target for a bounded time).
find_program(SANITIZER_CXX NAMES clang++-14 clang++)
find_program(SANITIZER_CC NAMES clang-14 clang)
set(sanitized_dir ${CMAKE_CURRENT_BINARY_DIR}/sanitizers)
set(fuzz_targets opener parser_agreement bridge page_message link_rules origin)

add_test(NAME sanitizers.build
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sanitizers/build.sh
                 ${PROJECT_SOURCE_DIR} ${sanitized_dir}
                 -DWEBVIEW_INCLUDE_DIR=${webview_pristine_dir}
                 -DDESKTOP_SHELL_DEFAULT_SERVER=${DESKTOP_SHELL_DEFAULT_SERVER})
set_tests_properties(sanitizers.build PROPERTIES
  ENVIRONMENT "SANITIZER_CXX=${SANITIZER_CXX};SANITIZER_CC=${SANITIZER_CC};CMAKE_GENERATOR=${CMAKE_GENERATOR}"
  FIXTURES_SETUP sanitized TIMEOUT 900 LABELS "sanitizers;fuzz")

add_test(NAME sanitizers.unit
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sanitizers/run.sh
                 ${sanitized_dir})
set_tests_properties(sanitizers.unit PROPERTIES
  FIXTURES_REQUIRED sanitized TIMEOUT 900 LABELS sanitizers)

foreach(target IN LISTS fuzz_targets)
  add_test(NAME fuzz.${target}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run.sh
                   ${sanitized_dir}/tests/fuzz/fuzz_${target}
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${target}
                   ${sanitized_dir}/fuzz-runs/${target})
  set_tests_properties(fuzz.${target} PROPERTIES
    FIXTURES_REQUIRED sanitized TIMEOUT 300 LABELS fuzz)
endforeach()
