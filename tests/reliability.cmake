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

labmap_test(tst_hostile_add SOURCES tst_hostile_add.cpp MapDriver.h LIBS labmap_form TIMEOUT 300)

# 10,000 random steps (LABMAP_SOAK_STEPS, LABMAP_SOAK_SEED to repeat one).
labmap_test(tst_soak SOURCES tst_soak.cpp MapDriver.h LIBS labmap_form TIMEOUT 900)
