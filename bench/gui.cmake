# The GUI thread's responsiveness while a scan and a cleanup run.
include("${CMAKE_SOURCE_DIR}/tests/support/fixtures.cmake")
add_executable(gui-responsiveness "${CMAKE_CURRENT_LIST_DIR}/gui-responsiveness.cpp")
target_link_libraries(gui-responsiveness PRIVATE parvela_window parvela_fixtures)
add_dependencies(gui-responsiveness lipo codesign)
