# Reliability: settings-file faults, kills during Save, hostile dialog input
# and a long randomized session, all through the real window.

labmap_test(tst_inifiles_faults SOURCES tst_inifiles_faults.cpp LIBS vcl)

# Started as root, it forks and runs as nobody (permissions mean nothing to
# root), with a small file system mounted for the full disk.
labmap_test(tst_settings_faults SOURCES tst_settings_faults.cpp MapDriver.h LIBS labmap_form TIMEOUT 300)

# The child is the real form saving in a loop; the test kills it at random.
add_executable(killsave_child killsave_child.cpp KillSave.h FormInspector.h)
target_link_libraries(killsave_child PRIVATE labmap_form)
labmap_test(tst_killsave SOURCES tst_killsave.cpp KillSave.h MapDriver.h LIBS labmap_form TIMEOUT 600)
target_compile_definitions(tst_killsave PRIVATE LABMAP_KILLSAVE_CHILD="$<TARGET_FILE:killsave_child>")
add_dependencies(tst_killsave killsave_child)

labmap_test(tst_add_input SOURCES tst_add_input.cpp MapDriver.h LIBS labmap_form TIMEOUT 300)

# Hostile files in place of the icon bitmap (pipe, device, huge, forged).
labmap_test(tst_hostile_bitmap SOURCES tst_hostile_bitmap.cpp MapDriver.h LIBS labmap_form TIMEOUT 300)

# 10,000 random steps (LABMAP_SOAK_STEPS, LABMAP_SOAK_SEED to repeat one).
labmap_test(tst_soak SOURCES tst_soak.cpp MapDriver.h LIBS labmap_form TIMEOUT 900)

# The real program keeps every settings value and every dropped icon.
labmap_test(tst_e2e_values SOURCES tst_e2e_values.cpp XSession.h LIBS Qt6::Core Qt6::Gui TIMEOUT 300)
target_compile_definitions(tst_e2e_values PRIVATE LABMAP_EXE="$<TARGET_FILE:labmap>")
add_dependencies(tst_e2e_values labmap)
