# Build settings for the shipped program: -O2 (the web engine does the heavy
# work, and -Os or -O3 barely change the size), symbols hidden plus link-time
# optimisation (together they let the linker drop the header libraries'
# unused code), stripped, and linked only against the libraries it calls
# (Debian's linker already links as needed; this keeps it so elsewhere).
# What each setting saved: bench/results.md.
include(CheckIPOSupported)
check_ipo_supported(RESULT desktop_shell_ipo LANGUAGES CXX)

function(desktop_shell_release_settings)
  foreach(target IN LISTS ARGN)
    if(desktop_shell_ipo)
      set_target_properties(${target} PROPERTIES
        INTERPROCEDURAL_OPTIMIZATION_RELEASE ON
        INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
    endif()
    if(MSVC)
      continue()
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
    # Each function and datum in a section of its own, and the linker drops
    # those nothing uses: here and in the static libraries built so, as the
    # MinGW build's C++ runtime is. (MSVC's Release linker does so already.)
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:Release,MinSizeRel>:-ffunction-sections -fdata-sections>)
    target_link_options(${target} PRIVATE
      $<$<CONFIG:Release,MinSizeRel>:LINKER:--gc-sections>)
    if(NOT WIN32)
      set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
      target_link_options(${target} PRIVATE LINKER:--as-needed)
    endif()
  endforeach()
endfunction()
