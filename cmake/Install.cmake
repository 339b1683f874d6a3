# What `cmake --install build --prefix P` puts where; the Debian package
# (`cpack -G DEB` in the build folder, cmake/Package.cmake) is the same
# install with P = /usr:
#   P/bin/                           pitchmoor, pitchmoor-server, pitchmoor-map,
#                                    pitchmoor-demo
#                                    (/usr/games for P = /usr, as Debian keeps games)
#   P/share/pitchmoor/               png/, png/ui/, kv6/, wav/, fonts/ and the
#                                    default config.ini, read only
#   P/share/applications/            pitchmoor.desktop (maps, demos, kro://)
#   P/share/mime/packages/           pitchmoor.xml (the map and demo types)
#   P/share/icons/hicolor/N/apps/    pitchmoor.png
#   P/share/man/man6/                the four manual pages
#   P/share/doc/pitchmoor/           copyright (the licence), changelog.gz
#   P/lib/systemd/system/            pitchmoor-server.service
#   P/etc/pitchmoor/server.toml      the service's settings (/etc for P = /usr)
# The fonts are links to the Debian font packages' files the build found.
# Only the install knows its prefix, so the choices that depend on it are made
# by the install script (pm_bindir, pm_etc below), not at configure time.

set(PM_DATA_DEST ${CMAKE_INSTALL_DATADIR}/pitchmoor)

install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(pm_bindir games)
    set(pm_etc /etc/pitchmoor)
  else()
    set(pm_bindir ${CMAKE_INSTALL_BINDIR})
    set(pm_etc \"\${CMAKE_INSTALL_PREFIX}/etc/pitchmoor\")
  endif()
")
# The destination is read when the install runs, after the lines above.
install(TARGETS pitchmoor pitchmoor-server pitchmoor-map pitchmoor-demo RUNTIME DESTINATION "\${pm_bindir}")

# The generated data, by its kinds only: nothing a run left in the run folder.
install(DIRECTORY ${PM_RUN_DIR}/png ${PM_RUN_DIR}/kv6 ${PM_RUN_DIR}/wav DESTINATION ${PM_DATA_DEST}
        FILES_MATCHING PATTERN "*.png" PATTERN "*.kv6" PATTERN "*.wav")
# The shipped settings, never the run folder's (a developer's own).
install(FILES ${PROJECT_SOURCE_DIR}/data/config.ini DESTINATION ${PM_DATA_DEST})

install(FILES ${PROJECT_SOURCE_DIR}/data/mime/pitchmoor.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(DIRECTORY ${PM_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor FILES_MATCHING PATTERN "*.png")

# Manual pages and the changelog compressed as Debian wants them: -n keeps the
# bytes the same from build to build.
find_program(PM_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
set(pm_compressed)
foreach(source man/pitchmoor.6 man/pitchmoor-server.6 man/pitchmoor-map.6 man/pitchmoor-demo.6 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(out ${CMAKE_BINARY_DIR}/install/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${PM_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/data/${source} > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${source}
    COMMENT "Compressing ${name}" VERBATIM)
  list(APPEND pm_compressed ${out})
endforeach()
add_custom_target(pm_install_files ALL DEPENDS ${pm_compressed})
install(FILES ${CMAKE_BINARY_DIR}/install/pitchmoor.6.gz ${CMAKE_BINARY_DIR}/install/pitchmoor-server.6.gz
              ${CMAKE_BINARY_DIR}/install/pitchmoor-map.6.gz ${CMAKE_BINARY_DIR}/install/pitchmoor-demo.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pitchmoor)

get_property(pm_fixedsys GLOBAL PROPERTY PM_FONT_FIXEDSYS_FILE)
get_property(pm_terminal GLOBAL PROPERTY PM_FONT_TERMINAL_FILE)

install(CODE "
  # Writes a file the install makes from text, and records it as installed.
  function(pm_install_text dir name text)
    set(path \"\$ENV{DESTDIR}\${dir}/\${name}\")
    message(STATUS \"Installing: \${path}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${dir}\")
    file(WRITE \"\${path}\" \"\${text}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${path}\")
    set(CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_MANIFEST_FILES}\" PARENT_SCOPE)
  endfunction()

  # The fonts: links into the font packages, relative within /usr (where the
  # package lives beside them), absolute from any other prefix.
  set(pm_fonts \"\${CMAKE_INSTALL_PREFIX}/${PM_DATA_DEST}/fonts\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${pm_fonts}\")
  foreach(pm_pair \"Fixedsys.ttf;${pm_fixedsys}\" \"Terminal.ttf;${pm_terminal}\")
    list(GET pm_pair 0 pm_name)
    list(GET pm_pair 1 pm_target)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      file(RELATIVE_PATH pm_target \"\${pm_fonts}\" \"\${pm_target}\")
    endif()
    message(STATUS \"Installing: \$ENV{DESTDIR}\${pm_fonts}/\${pm_name} -> \${pm_target}\")
    file(CREATE_LINK \"\${pm_target}\" \"\$ENV{DESTDIR}\${pm_fonts}/\${pm_name}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${pm_fonts}/\${pm_name}\")
  endforeach()

  # The menu entry and the service name the programs where they went.
  file(READ \"${PROJECT_SOURCE_DIR}/data/applications/pitchmoor.desktop.in\" pm_text)
  string(REPLACE @PM_CLIENT_PATH@ \"\${CMAKE_INSTALL_PREFIX}/\${pm_bindir}/pitchmoor\" pm_text \"\${pm_text}\")
  pm_install_text(\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" pitchmoor.desktop \"\${pm_text}\")

  file(INSTALL DESTINATION \"\${pm_etc}\" TYPE FILE FILES \"${PROJECT_SOURCE_DIR}/data/server.toml\")
  file(READ \"${PROJECT_SOURCE_DIR}/data/systemd/pitchmoor-server.service.in\" pm_text)
  string(REPLACE @PM_SERVER_PATH@ \"\${CMAKE_INSTALL_PREFIX}/\${pm_bindir}/pitchmoor-server\" pm_text \"\${pm_text}\")
  string(REPLACE @PM_SERVER_CONFIG@ \"\${pm_etc}/server.toml\" pm_text \"\${pm_text}\")
  pm_install_text(\"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" pitchmoor-server.service \"\${pm_text}\")
")
