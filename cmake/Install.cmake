# `cmake --install` layout and the Debian package (cmake/Package.cmake).
# udev, systemd and the module loader read their folders under /usr/lib (and /usr/local/lib), so
# those paths are prefix-relative lib/..., not the multiarch CMAKE_INSTALL_LIBDIR.
if(NOT TARGET joycon2-mapper)
  return()
endif()
include(GNUInstallDirs)

set(JOYCON_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "udev rules folder, relative to the install prefix")
set(JOYCON_MODULES_LOAD_DIR lib/modules-load.d CACHE STRING "modules-load.d folder, relative to the install prefix")
set(JOYCON_SYSTEMD_USER_UNIT_DIR lib/systemd/user CACHE STRING "systemd user unit folder, relative to the install prefix")
# GNUInstallDirs would name it after the CMake project (joycon2_mapper), not the package.
set(JOYCON_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/joycon2-mapper)
foreach(dir UDEV_RULES_DIR MODULES_LOAD_DIR SYSTEMD_USER_UNIT_DIR)
  set(JOYCON_FULL_${dir} ${CMAKE_INSTALL_PREFIX}/${JOYCON_${dir}})
endforeach()

set(JOYCON_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(JOYCON_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS joycon2-mapper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${JOYCON_PACKAGING}/70-joycon2-mapper-uinput.rules DESTINATION ${JOYCON_UDEV_RULES_DIR})
install(FILES ${JOYCON_PACKAGING}/joycon2-mapper.modules-load.conf DESTINATION ${JOYCON_MODULES_LOAD_DIR}
        RENAME joycon2-mapper.conf)
configure_file(${JOYCON_PACKAGING}/joycon2-mapper.service.in ${JOYCON_PACKAGING_OUT}/joycon2-mapper.service @ONLY)
install(FILES ${JOYCON_PACKAGING_OUT}/joycon2-mapper.service DESTINATION ${JOYCON_SYSTEMD_USER_UNIT_DIR})
install(FILES ${JOYCON_PACKAGING}/joycon2-mapper.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${JOYCON_PACKAGING}/joycon2-mapper.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# GNOME Shell tells other programs nothing of the focus: our extension does, in both of its formats
# (the shell loads the one its metadata names its version in).
install(DIRECTORY ${JOYCON_PACKAGING}/gnome-shell/ DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
install(FILES ${JOYCON_PACKAGING}/joycon2-mapper.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME joycon2-mapper)

# Debian wants the changelog compressed without a time stamp (gzip -n) so builds are reproducible.
add_custom_command(OUTPUT ${JOYCON_PACKAGING_OUT}/changelog.gz
  COMMAND gzip -9nc ${JOYCON_PACKAGING}/deb/changelog > ${JOYCON_PACKAGING_OUT}/changelog.gz
  DEPENDS ${JOYCON_PACKAGING}/deb/changelog VERBATIM)
add_custom_target(joycon2-mapper-changelog ALL DEPENDS ${JOYCON_PACKAGING_OUT}/changelog.gz)
install(FILES ${JOYCON_PACKAGING}/deb/copyright ${JOYCON_PACKAGING_OUT}/changelog.gz DESTINATION ${JOYCON_DOC_DIR})

# The man page: the program's own --help and --version, with the hand-written sections of the .h2m
# file around them.
find_program(JOYCON_HELP2MAN help2man)
if(JOYCON_HELP2MAN)
  configure_file(${JOYCON_PACKAGING}/joycon2-mapper.h2m.in ${JOYCON_PACKAGING_OUT}/joycon2-mapper.h2m @ONLY)
  add_custom_command(OUTPUT ${JOYCON_PACKAGING_OUT}/joycon2-mapper.1.gz
    COMMAND ${JOYCON_HELP2MAN} --no-info --section=1 --include=${JOYCON_PACKAGING_OUT}/joycon2-mapper.h2m
            --output=${JOYCON_PACKAGING_OUT}/joycon2-mapper.1 $<TARGET_FILE:joycon2-mapper>
    COMMAND gzip -9nf ${JOYCON_PACKAGING_OUT}/joycon2-mapper.1
    DEPENDS joycon2-mapper ${JOYCON_PACKAGING_OUT}/joycon2-mapper.h2m VERBATIM)
  add_custom_target(joycon2-mapper-man ALL DEPENDS ${JOYCON_PACKAGING_OUT}/joycon2-mapper.1.gz)
  install(FILES ${JOYCON_PACKAGING_OUT}/joycon2-mapper.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no man page is built or installed (scripts/setup build installs it)")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
