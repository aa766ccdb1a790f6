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

# The package against lintian, AppStream, desktop-file-validate and man
# (lintian alone takes some ten seconds).
labmap_test(tst_package SOURCES tst_package.cpp XSession.h LIBS Qt6::Core Qt6::Gui TIMEOUT 300)
target_compile_definitions(tst_package PRIVATE
  LABMAP_CPACK="${CMAKE_CPACK_COMMAND}")
add_dependencies(tst_package labmap)

# Start-up: the real program without a display, work put off until the main
# form's first frame, the window icon.
labmap_test(tst_startup SOURCES tst_startup.cpp ../app/Identity.cpp LIBS labmap_form)
target_compile_definitions(tst_startup PRIVATE LABMAP_EXE="$<TARGET_FILE:labmap>")
add_dependencies(tst_startup labmap)
# As a screen reader sees the program: AT-SPI over a private session bus.
labmap_test(tst_accessibility SOURCES tst_accessibility.cpp AtSpiSession.h XSession.h a11y_tree.py a11y_events.py LIBS Qt6::Core Qt6::Gui TIMEOUT 300)
target_compile_definitions(tst_accessibility PRIVATE LABMAP_EXE="$<TARGET_FILE:labmap>")
add_dependencies(tst_accessibility labmap)

# Every glyph of a computer's name inside its label, at scale 1 and 2; the
# label's bounds are read over AT-SPI.
labmap_test(tst_labelsize SOURCES tst_labelsize.cpp AtSpiSession.h XSession.h LIBS Qt6::Core Qt6::Gui TIMEOUT 300)
target_compile_definitions(tst_labelsize PRIVATE LABMAP_EXE="$<TARGET_FILE:labmap>")
add_dependencies(tst_labelsize labmap)

# The same tree through Qt's accessibility interfaces, offscreen.
labmap_test(tst_accessible SOURCES tst_accessible.cpp TestSupport.h LIBS vcl)
