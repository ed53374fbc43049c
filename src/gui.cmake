# Extra link needs and settings of the Qt libraries (included by src/CMakeLists.txt).

# Update archives are unpacked with libarchive; their Ed25519 signatures are checked with libcrypto.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(parvela_updates PUBLIC PkgConfig::LIBARCHIVE OpenSSL::Crypto)

# Where the program looks for its updates. The values are written into the program's Info.plist
# (keys BWKUpdateFeedURL, BWKUpdatePublicEDKey and BWKUpdateRequireSignedFeed); the private key
# that signs releases and the feed stays with whoever publishes them and never enters the repository.
set(PARVELA_UPDATE_FEED_URL "https://updates.brindlewerk.example/parvela/releases.xml"
  CACHE STRING "Address of the update feed (RSS, one item per release)")
set(PARVELA_UPDATE_PUBLIC_KEY "cWyTegtWQX4Gzz2MfxyGYWzPnAn3UTV79fd2I6DpPXE="
  CACHE STRING "Base64 of the raw 32-byte Ed25519 public key that release archives are signed with")
option(PARVELA_UPDATE_REQUIRE_SIGNED_FEED
  "Refuse an update feed without a valid detached signature (<feed>.sig, same key as the archives)" ON)
if(PARVELA_UPDATE_REQUIRE_SIGNED_FEED)
  set(_parvela_signed_feed "true")
else()
  set(_parvela_signed_feed "false")
endif()

# The settings go into the program's Info.plist (written by cmake/Bundle.cmake at the top level).
string(REPLACE "&" "&amp;" _parvela_feed_xml "${PARVELA_UPDATE_FEED_URL}")
string(REPLACE "<" "&lt;" _parvela_feed_xml "${_parvela_feed_xml}")
string(APPEND PARVELA_EXTRA_INFO_KEYS
  "\t<key>BWKUpdateFeedURL</key>\n\t<string>${_parvela_feed_xml}</string>\n"
  "\t<key>BWKUpdatePublicEDKey</key>\n\t<string>${PARVELA_UPDATE_PUBLIC_KEY}</string>\n"
  "\t<key>BWKUpdateRequireSignedFeed</key>\n\t<${_parvela_signed_feed}/>\n")
set(PARVELA_EXTRA_INFO_KEYS "${PARVELA_EXTRA_INFO_KEYS}" PARENT_SCOPE)

# The program's own symbol set (small SVGs looked up by symbol name), shared by window and updates.
target_sources(parvela_look PRIVATE "${CMAKE_SOURCE_DIR}/src/look/icons/parvela_icons.qrc")

# Running applications are asked to quit through their windows, over X11 (lifecycle/DesktopWindows).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(parvela_lifecycle PUBLIC PkgConfig::XCB)
