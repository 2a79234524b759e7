# wayland_protocol_client(target xml): wayland-scanner's client header and
# glue code of one protocol XML, compiled into target; the header is found as
# <name>-client-protocol.h.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(scanner wayland-scanner wayland_scanner)
pkg_get_variable(protocols wayland-protocols pkgdatadir)
set(WAYLAND_SCANNER ${scanner} CACHE INTERNAL "")
set(WAYLAND_PROTOCOLS_DIR ${protocols} CACHE INTERNAL "")
if(NOT WAYLAND_SCANNER OR NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-scanner and wayland-protocols are needed "
                      "(libwayland-dev, wayland-protocols)")
endif()

function(wayland_protocol_client target xml)
  get_filename_component(name ${xml} NAME_WE)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  add_custom_command(
    OUTPUT ${folder}/${name}-client-protocol.h ${folder}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml}
            ${folder}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${folder}/${name}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  target_sources(${target} PRIVATE ${folder}/${name}-client-protocol.h
                                   ${folder}/${name}-protocol.c)
  target_include_directories(${target} PRIVATE ${folder})
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_CLIENT)
endfunction()
