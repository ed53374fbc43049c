# Extra link needs and settings of the Qt library (included by src/CMakeLists.txt).

# Update archives are unpacked with libarchive; their Ed25519 signatures are checked with libcrypto.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(parvela_gui PUBLIC PkgConfig::LIBARCHIVE OpenSSL::Crypto)

# Where the program looks for its updates. Both values are written into the program's Info.plist
# (keys BWKUpdateFeedURL and BWKUpdatePublicEDKey); the private key that signs releases stays with
# whoever publishes them and never enters the repository.
set(PARVELA_UPDATE_FEED_URL "https://updates.brindlewerk.example/parvela/releases.xml"
  CACHE STRING "Address of the update feed (RSS, one item per release)")
set(PARVELA_UPDATE_PUBLIC_KEY "cWyTegtWQX4Gzz2MfxyGYWzPnAn3UTV79fd2I6DpPXE="
  CACHE STRING "Base64 of the raw 32-byte Ed25519 public key that release archives are signed with")

# The Info.plist entries for the two settings, ready to be placed inside the program's <dict>.
string(REPLACE "&" "&amp;" _parvela_feed_xml "${PARVELA_UPDATE_FEED_URL}")
string(REPLACE "<" "&lt;" _parvela_feed_xml "${_parvela_feed_xml}")
set(PARVELA_UPDATE_PLIST_ENTRIES
  "<key>BWKUpdateFeedURL</key><string>${_parvela_feed_xml}</string><key>BWKUpdatePublicEDKey</key><string>${PARVELA_UPDATE_PUBLIC_KEY}</string>"
  CACHE INTERNAL "Info.plist entries of the updater")

# The window's own symbol set (small SVGs looked up by symbol name).
target_sources(parvela_gui PRIVATE "${CMAKE_SOURCE_DIR}/src/window/icons/parvela_icons.qrc")
