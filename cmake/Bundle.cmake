# Writes the program bundle's Info.plist. Other parts of the build append their own keys to
# PARVELA_EXTRA_INFO_KEYS (XML lines) before this file is included at the end of the top level.
configure_file("${CMAKE_SOURCE_DIR}/src/app/Info.plist.in" "${PARVELA_BUNDLE_DIR}/Contents/Info.plist" @ONLY)
