# The installation, laid out as the desktop's own programs are: the program bundle, root-owned,
# under lib/parvela (the program finds its helpers through its own bundle, so the bundle stays
# whole), the three commands on PATH as links into it, the polkit action for the root-side helper,
# the launcher, the icon theme's sizes, the AppStream data, the manual pages and bash completion.
include(GNUInstallDirs)

set(PARVELA_HOMEPAGE "https://brindlewerk.example/parvela" CACHE STRING "The program's home page (AppStream, polkit)")
set(PARVELA_INSTALL_BUNDLE "lib/parvela/parVELA.app")
set(PARVELA_INSTALLED_BUNDLE "${CMAKE_INSTALL_PREFIX}/${PARVELA_INSTALL_BUNDLE}")
set(PARVELA_INSTALLED_HELPER "${PARVELA_INSTALLED_BUNDLE}/Contents/Helpers/parvela-apply")
# polkit takes action ids of lower-case letters, digits, dots and dashes only.
string(TOLOWER "${PARVELA_OWN_ID}.apply" PARVELA_POLKIT_ACTION)

set(_dist "${CMAKE_SOURCE_DIR}/dist")
set(_out "${CMAKE_BINARY_DIR}/dist")

# The bundle.
install(TARGETS parvela DESTINATION "${PARVELA_INSTALL_BUNDLE}/Contents/MacOS")
install(TARGETS lipo codesign parvela-apply parvela-clean parvela-scan
  DESTINATION "${PARVELA_INSTALL_BUNDLE}/Contents/Helpers")
install(FILES "${PARVELA_BUNDLE_DIR}/Contents/Info.plist" DESTINATION "${PARVELA_INSTALL_BUNDLE}/Contents")
install(FILES "${PARVELA_BUNDLE_DIR}/Contents/Resources/AppIcon.png" "${PARVELA_BUNDLE_DIR}/Contents/Resources/AppIcon.icns"
  DESTINATION "${PARVELA_INSTALL_BUNDLE}/Contents/Resources")
# The mark that lets the program run this helper directly through pkexec (ApplyHelper::installed).
file(WRITE "${_out}/parvela-apply.installed" "")
install(FILES "${_out}/parvela-apply.installed" DESTINATION "${PARVELA_INSTALL_BUNDLE}/Contents/Helpers")

# The commands on PATH: links, so that each program still finds itself inside its bundle.
foreach(_link parvela:MacOS/parVELA parvela-clean:Helpers/parvela-clean parvela-scan:Helpers/parvela-scan)
  string(REPLACE ":" ";" _parts "${_link}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _target)
  file(RELATIVE_PATH _relative "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}"
       "${PARVELA_INSTALLED_BUNDLE}/Contents/${_target}")
  file(MAKE_DIRECTORY "${_out}/bin")
  file(CREATE_LINK "${_relative}" "${_out}/bin/${_name}" SYMBOLIC)
  install(FILES "${_out}/bin/${_name}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
endforeach()

# polkit's action for the helper; read only from /usr/share, so a package installs with prefix /usr.
configure_file("${_dist}/polkit/parvela.policy.in" "${_out}/${PARVELA_POLKIT_ACTION}.policy" @ONLY)
install(FILES "${_out}/${PARVELA_POLKIT_ACTION}.policy" DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions")

# The launcher, the icons and the AppStream data.
configure_file("${_dist}/desktop/parvela.desktop.in" "${_out}/${PARVELA_OWN_ID}.desktop" @ONLY)
install(FILES "${_out}/${PARVELA_OWN_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${_dist}/desktop/parvela.metainfo.xml.in" "${_out}/${PARVELA_OWN_ID}.metainfo.xml" @ONLY)
install(FILES "${_out}/${PARVELA_OWN_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${PARVELA_HICOLOR_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${CMAKE_SOURCE_DIR}/src/app/resources/AppIcon.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
  RENAME "${PARVELA_OWN_ID}.svg")

# The manual pages, written in scdoc and compressed as Debian keeps them.
find_program(PARVELA_SCDOC scdoc REQUIRED)
set(_pages "")
foreach(_page parvela-clean parvela-scan)
  configure_file("${_dist}/man/${_page}.1.scd" "${_out}/man/${_page}.1.scd" @ONLY)
  add_custom_command(OUTPUT "${_out}/man/${_page}.1.gz"
    COMMAND sh -c "'${PARVELA_SCDOC}' < '${_out}/man/${_page}.1.scd' > '${_out}/man/${_page}.1'"
    COMMAND gzip -9nf "${_out}/man/${_page}.1"
    DEPENDS "${_out}/man/${_page}.1.scd"
    COMMENT "Writing the manual page ${_page}(1)"
    VERBATIM)
  list(APPEND _pages "${_out}/man/${_page}.1.gz")
endforeach()
add_custom_target(parvela_manuals ALL DEPENDS ${_pages})
install(FILES ${_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

install(FILES "${_dist}/bash-completion/parvela-clean" "${_dist}/bash-completion/parvela-scan"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
