# Where the settings file lives: the executable's own folder found from the
# system's record of it, the owner kept on Save.

# Starts copies of itself from folders of every kind, and the real program
# under Xvfb from a folder whose name is not UTF-8 and from a path too long.
labmap_test(tst_exepath SOURCES tst_exepath.cpp XSession.h LIBS vcl TIMEOUT 300)
target_compile_definitions(tst_exepath PRIVATE LABMAP_EXE="$<TARGET_FILE:labmap>")
add_dependencies(tst_exepath labmap)

# Gives files to other users: needs root, and saves as nobody in a child.
labmap_test(tst_settings_owner SOURCES tst_settings_owner.cpp LIBS vcl)
