# Install rules and the Debian package.
#
# The program looks for AddPc.bmp and its settings file beside its own real
# path, so both live in one folder of their own; bin/ holds only a relative
# link to it, which works under any prefix and inside a package's staging
# tree alike.

# Folders made by the install rules must be readable by every user whatever
# the umask of whoever installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A Qt outside the system's library folders is found again after install.
set_target_properties(labmap PROPERTIES INSTALL_RPATH_USE_LINK_PATH ON)

if(UNIX AND NOT APPLE)
  set(LABMAP_INSTALL_DIR lib/labmap)
  install(TARGETS labmap RUNTIME DESTINATION ${LABMAP_INSTALL_DIR})
  # Relocations read-only before the program runs, as Debian builds it.
  target_link_options(labmap PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
  # A stripped install (as CPack makes) also drops the compilers' notes.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LABMAP_INSTALL_DIR}/labmap\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
  install(FILES resources/AddPc.bmp DESTINATION ${LABMAP_INSTALL_DIR})

  # install() copies a link as a link, so a dangling one made here lands
  # in bin/ still pointing into the program's folder.
  set(LABMAP_LINK ${CMAKE_CURRENT_BINARY_DIR}/install-link/labmap)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/install-link)
  file(CREATE_LINK ../${LABMAP_INSTALL_DIR}/labmap ${LABMAP_LINK} SYMBOLIC)
  install(FILES ${LABMAP_LINK} DESTINATION bin)

  install(FILES resources/labmap.desktop DESTINATION share/applications)
  install(FILES resources/io.github.labmap.metainfo.xml DESTINATION share/metainfo)

  # Debian wants the manual page and the changelog compressed, at the
  # highest level and without a time stamp, so that builds are repeatable.
  set(LABMAP_GZ_DIR ${CMAKE_CURRENT_BINARY_DIR}/compressed)
  set(LABMAP_GZ)
  foreach(Pair "docs/labmap.1|labmap.1.gz" "resources/changelog|changelog.gz")
    string(REPLACE "|" ";" Pair "${Pair}")
    list(GET Pair 0 Source)
    list(GET Pair 1 Output)
    add_custom_command(OUTPUT ${LABMAP_GZ_DIR}/${Output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${LABMAP_GZ_DIR}
      COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_SOURCE_DIR}/${Source} ${LABMAP_GZ_DIR}/${Output}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${Source}
      VERBATIM)
    list(APPEND LABMAP_GZ ${LABMAP_GZ_DIR}/${Output})
  endforeach()
  add_custom_target(labmap_docs ALL DEPENDS ${LABMAP_GZ})
  # Whatever builds the program can install or package it.
  add_dependencies(labmap labmap_docs)
  install(FILES ${LABMAP_GZ_DIR}/labmap.1.gz DESTINATION share/man/man1)
  install(FILES ${LABMAP_GZ_DIR}/changelog.gz resources/copyright DESTINATION share/doc/labmap)
  install(FILES resources/labmap.png DESTINATION share/icons/hicolor/32x32/apps)
  install(FILES resources/labmap-256.png DESTINATION share/icons/hicolor/256x256/apps RENAME labmap.png)
else()
  install(TARGETS labmap RUNTIME DESTINATION bin)
  install(FILES resources/AddPc.bmp DESTINATION bin)
endif()

set(CPACK_PACKAGE_NAME labmap)
set(CPACK_PACKAGE_VENDOR "labmap developers")
set(CPACK_PACKAGE_CONTACT "labmap developers <labmap@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "place the computers of a classroom on its map")
set(CPACK_PACKAGE_DESCRIPTION "Add computers by name and position to the map of a computer classroom,
drag them into place with the mouse, and keep the drag frame's geometry
in a settings file beside the program.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "labmap developers <labmap@example.org>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 platform
# plugin is needed; Wayland's and the CJK font only make things better.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
