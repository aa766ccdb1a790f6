# The program as installed and as used on a desktop: the package, a scaled
# screen, the keyboard. Each runs real binaries under an X server of its own.

labmap_test(tst_hidpi SOURCES tst_hidpi.cpp XSession.h LIBS Qt6::Core Qt6::Gui TIMEOUT 300)
target_compile_definitions(tst_hidpi PRIVATE LABMAP_EXE="$<TARGET_FILE:labmap>")
add_dependencies(tst_hidpi labmap)

labmap_test(tst_keyboard SOURCES tst_keyboard.cpp XSession.h LIBS Qt6::Core Qt6::Gui TIMEOUT 600)
target_compile_definitions(tst_keyboard PRIVATE LABMAP_EXE="$<TARGET_FILE:labmap>")
add_dependencies(tst_keyboard labmap)

# Installs into a prefix and packages this build with CPack, so it follows
# the program it tests.
labmap_test(tst_install SOURCES tst_install.cpp XSession.h LIBS Qt6::Core Qt6::Gui TIMEOUT 600)
target_compile_definitions(tst_install PRIVATE
  LABMAP_CMAKE="${CMAKE_COMMAND}"
  LABMAP_CPACK="${CMAKE_CPACK_COMMAND}"
  LABMAP_VERSION="${PROJECT_VERSION}")
add_dependencies(tst_install labmap)
