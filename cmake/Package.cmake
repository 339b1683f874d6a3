# The Debian package: `cpack -G DEB` in the build folder makes
# pitchmoor_<version>_<arch>.deb from the install rules (cmake/Install.cmake)
# with the prefix /usr. The libraries it needs come from dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME pitchmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pitchmoor developers")
set(CPACK_PACKAGE_CONTACT "The Pitchmoor developers <developers@pitchmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "team shooter in a destructible block world")
# Lines as the control file shows them (CPack does not wrap).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Pitchmoor is a multiplayer, first-person, team-based shooter set in a map\n"
  "of 512 x 512 x 64 coloured blocks that the players dig away, build onto and\n"
  "fight across. Two teams play capture the flag or territory control with\n"
  "rifles, SMGs, shotguns, grenades, spades and blocks.\n"
  "\n"
  "The package holds the game with its server browser and menus, the game\n"
  "server pitchmoor-server (with a systemd service, disabled until enabled),\n"
  "the map tool pitchmoor-map and the demo tool pitchmoor-demo.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The install rules put the service's settings in /etc by an absolute path,
# which lands in the package only when installed through DESTDIR (and with
# DESTDIR the prefix is CPACK_INSTALL_PREFIX).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser for the service's user; the fonts the data folder links to.
# OpenAL is opened at run time (sound/openal.h), so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, fonts-terminus, fonts-dotgothic16, libopenal1")
# Maintainer scripts only for the service: its system user, and telling
# systemd of the unit; the settings file is a conffile.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/data/debian/postinst ${PROJECT_SOURCE_DIR}/data/debian/prerm
    ${PROJECT_SOURCE_DIR}/data/debian/postrm ${PROJECT_SOURCE_DIR}/data/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
