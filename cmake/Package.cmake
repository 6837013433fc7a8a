# The Debian package (cpack -G DEB, or scripts/package), holding what cmake/Install.cmake installs.
set(JOYCON_PACKAGE_MAINTAINER "joycon2-mapper maintainers <maintainers@joycon2-mapper.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_PACKAGE_NAME joycon2-mapper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${JOYCON_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Joy-Con 2 controllers as keyboard and mouse")
# CPack indents the lines but does not wrap them; Debian wants them under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Finds a pair of Joy-Con 2 controllers over Bluetooth LE (BlueZ), connects"
  "and pairs them, and maps their buttons, sticks, optical mouse sensor and"
  "motion sensors to key presses, mouse buttons, wheel steps and pointer"
  "motion through uinput or XTest. A local web page shows both controllers"
  "live and edits the mapping."
  ""
  "The package lets the user at the seat use /dev/uinput without root (a udev"
  "rule and the uinput module loaded at boot) and brings a systemd user unit,"
  "a desktop entry, a man page and bash completion.")

# The package installs where the build was configured to, so the unit's ExecStart and the man
# page's paths match it; scripts/package configures /usr, as Debian requires.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# bluetoothd for real controllers, xdg-open for opening the page.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bluez, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/deb/postinst ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A version bump without a changelog entry would ship a changelog that names another version.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/deb/changelog JOYCON_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT JOYCON_CHANGELOG_TOP MATCHES "^joycon2-mapper \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/deb/changelog has no entry for ${PROJECT_VERSION} at the top")
endif()

include(CPack)
