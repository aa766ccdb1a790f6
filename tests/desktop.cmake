# The program as installed and as used on a desktop: the package, a scaled
# screen, the keyboard. Each runs real binaries under an X server of its own.

labmap_x11_test(tst_hidpi SOURCES tst_hidpi.cpp TIMEOUT 300)
labmap_x11_test(tst_keyboard SOURCES tst_keyboard.cpp TIMEOUT 600)

# Installs into a prefix and packages this build with CPack, so it follows
# the program it tests.
labmap_x11_test(tst_install SOURCES tst_install.cpp TIMEOUT 600)
target_compile_definitions(tst_install PRIVATE
  LABMAP_CMAKE="${CMAKE_COMMAND}"
  LABMAP_CPACK="${CMAKE_CPACK_COMMAND}"
  LABMAP_VERSION="${PROJECT_VERSION}")
