# The real program as a native Wayland client under a headless sway, driven
# through a virtual pointer and keyboard of the compositor's seat and checked
# on grim's screenshots.

option(LABMAP_WAYLAND_TESTS "Build the Wayland end-to-end test (needs libwayland-dev, libxkbcommon-dev)" ON)
if(LABMAP_WAYLAND_TESTS)
  enable_language(C)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
  pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

  set(wl_protocols)
  foreach(protocol wlr-virtual-pointer-unstable-v1 virtual-keyboard-unstable-v1)
    set(xml ${CMAKE_CURRENT_SOURCE_DIR}/wayland/${protocol}.xml)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/wayland/${protocol}-client-protocol.h)
    set(code ${CMAKE_CURRENT_BINARY_DIR}/wayland/${protocol}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/wayland
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
      DEPENDS ${xml}
      VERBATIM)
    list(APPEND wl_protocols ${header} ${code})
  endforeach()

  add_executable(wlinput wayland/wlinput.c ${wl_protocols})
  set_target_properties(wlinput PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON AUTOMOC OFF)
  target_include_directories(wlinput PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/wayland)
  target_link_libraries(wlinput PRIVATE PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON)

  labmap_test(tst_wayland SOURCES tst_wayland.cpp wayland/WaylandSession.h LIBS Qt6::Core Qt6::Gui TIMEOUT 300)
  target_compile_definitions(tst_wayland PRIVATE
    LABMAP_EXE="$<TARGET_FILE:labmap>"
    LABMAP_WLINPUT="$<TARGET_FILE:wlinput>")
  add_dependencies(tst_wayland labmap wlinput)
endif()
