# Extra sources and link needs of the Qt library (included by src/CMakeLists.txt).

# The window's own symbol set (small SVGs looked up by symbol name).
target_sources(parvela_gui PRIVATE "${CMAKE_SOURCE_DIR}/src/window/icons/parvela_icons.qrc")
