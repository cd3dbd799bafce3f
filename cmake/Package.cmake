# `make package`: a Debian package of the installation (cmake/Install.cmake), built by CPack
# from the optimised build folder.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "korvotool maintainers <korvotool@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for QF-series sheet-fed document scanners")
# The summary is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korvotool adjusts a QF-7410A, QF-7010A, QF-M845, QF-M850 or QF-M840
scanner after assembly or repair (white-reference light, registration, scale
rate), loads its firmware, inspects new units and reads and changes its
service values.
.
The package also holds korvo-vscannerd, a virtual scanner for training and
demonstrations, with a systemd user unit for it.")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# The configuration and the udev rule have absolute destinations: stage everything below
# DESTDIR, never in the building machine's own /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link, as dpkg-shlibdeps finds them, and the Qt platform plugin,
# which Qt loads at run time and so no link names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# An upgrade keeps what the administrator changed in these files (dpkg asks only when the
# shipped file changed too, which the byte-identical shipped table never does by itself).
set(_conffiles "${CMAKE_BINARY_DIR}/packaging/conffiles")
file(WRITE "${_conffiles}" "${KORVO_CONFIG_DIR}/access-codes\n${KORVO_CONFIG_DIR}/korvotool.ini\n${KORVO_CONFIG_DIR}/machine.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
