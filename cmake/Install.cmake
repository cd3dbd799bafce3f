# What `cmake --install` and the Debian package put where. Programs find their data and
# configuration relative to where they are installed (src/platform/InstallLayout.h), so these
# folders and the ones compiled into the programs are the same GNUInstallDirs values.

set(KORVO_CONFIG_DIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/${PROJECT_NAME}")
set(KORVO_DATA_DIR "${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}")
set(KORVO_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}")
set(KORVO_UDEV_RULES_DIR "/lib/udev/rules.d" CACHE PATH
  "Where the udev rule giving the logged-in user the scanners goes")
set(KORVO_SYSTEMD_USER_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" CACHE PATH
  "Where the virtual scanner's systemd user unit goes")
set(KORVO_ICON_SIZES 16 24 32 48 64 128 256)

install(TARGETS korvotool korvo-vscannerd RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The templates of the tool's dialogs (not the dialog framework's own demonstration dialogs)
# and every picture they name.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/dialogs/" DESTINATION "${KORVO_DATA_DIR}/dialogs"
  FILES_MATCHING PATTERN "*.dlg" PATTERN "9*_AllControls*" EXCLUDE)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/pictures/" DESTINATION "${KORVO_DATA_DIR}/pictures")

if(KORVO_WITH_QT)
  file(GLOB _svg_pictures CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/pictures/*.svg")
  foreach(_svg IN LISTS _svg_pictures)
    get_filename_component(_stem "${_svg}" NAME_WE)
    foreach(_size IN LISTS KORVO_ICON_SIZES)
      install(FILES "${KORVO_DRAWN_PICTURE_DIR}/${_stem}-${_size}.png" DESTINATION "${KORVO_DATA_DIR}/pictures")
    endforeach()
  endforeach()
  # The application icon (picture 128) as the desktop's icon theme expects it.
  foreach(_size IN LISTS KORVO_ICON_SIZES)
    install(FILES "${KORVO_DRAWN_PICTURE_DIR}/128-${_size}.png"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps" RENAME "${PROJECT_NAME}.png")
  endforeach()
  install(FILES "${CMAKE_SOURCE_DIR}/resources/pictures/128.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME "${PROJECT_NAME}.svg")
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/korvotool.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/korvotool.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

# The configuration: the access-code table with the default codes (writable by its owner
# only, or the tool ignores it), the scanner ids, the commented settings file. A plain
# `cmake --install` over an installation keeps the administrator's files; the package
# marks them as conffiles instead.
foreach(_conf "resources/access-codes" "packaging/machine.ini" "packaging/korvotool.ini")
  get_filename_component(_name "${_conf}" NAME)
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}${KORVO_CONFIG_DIR}/${_name}\")
      message(STATUS \"Kept: \$ENV{DESTDIR}${KORVO_CONFIG_DIR}/${_name}\")
    else()
      file(INSTALL \"${CMAKE_SOURCE_DIR}/${_conf}\" DESTINATION \"${KORVO_CONFIG_DIR}\"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()")
endforeach()

# Device access for the logged-in user, and the virtual scanner as a user service.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/70-korvotool.rules" DESTINATION "${KORVO_UDEV_RULES_DIR}")
configure_file("${CMAKE_SOURCE_DIR}/packaging/korvo-vscannerd@.service.in"
  "${CMAKE_BINARY_DIR}/packaging/korvo-vscannerd@.service" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/korvo-vscannerd@.service" DESTINATION "${KORVO_SYSTEMD_USER_UNIT_DIR}")

# Manual pages (with the project's version) and documentation, compressed as Debian keeps
# them (no time stamp in the archive, so the same page gives the same bytes).
foreach(_page korvotool.1 korvo-vscannerd.1)
  configure_file("${CMAKE_SOURCE_DIR}/docs/man/${_page}.in" "${CMAKE_BINARY_DIR}/packaging/${_page}" @ONLY)
endforeach()
set(_compressed)
foreach(_page "${CMAKE_BINARY_DIR}/packaging/korvotool.1" "${CMAKE_BINARY_DIR}/packaging/korvo-vscannerd.1"
              "${CMAKE_SOURCE_DIR}/packaging/changelog")
  get_filename_component(_name "${_page}" NAME)
  set(_gz "${CMAKE_BINARY_DIR}/packaging/${_name}.gz")
  add_custom_command(OUTPUT "${_gz}"
    COMMAND gzip -9n -c "${_page}" > "${_gz}"
    DEPENDS "${_page}"
    COMMENT "Compressing ${_name}")
  list(APPEND _compressed "${_gz}")
endforeach()
add_custom_target(korvo_compressed_docs ALL DEPENDS ${_compressed})
install(FILES "${CMAKE_BINARY_DIR}/packaging/korvotool.1.gz" "${CMAKE_BINARY_DIR}/packaging/korvo-vscannerd.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/packaging/copyright"
  "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${KORVO_DOC_DIR}")
