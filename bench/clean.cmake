# The cleaner's benchmark: thinning against cp, size measurement against du -sb.
include("${CMAKE_SOURCE_DIR}/tests/support/fixtures.cmake")
add_executable(clean-bench "${CMAKE_CURRENT_LIST_DIR}/clean-bench.cpp")
target_link_libraries(clean-bench PRIVATE parvela_fixtures)
target_compile_definitions(clean-bench PRIVATE PARVELA_HELPERS_DIR="${PARVELA_HELPERS_DIR}")
add_dependencies(clean-bench lipo)

# The backup and the whole cleanup with backups, for bench/backup.sh.
add_executable(backup-bench "${CMAKE_CURRENT_LIST_DIR}/backup-bench.cpp")
target_link_libraries(backup-bench PRIVATE parvela_lifecycle)
target_compile_definitions(backup-bench PRIVATE PARVELA_HELPERS_DIR="${PARVELA_HELPERS_DIR}")
add_dependencies(backup-bench lipo codesign)
