# The fixture toolkit: bundle and Mach-O builders, the sample-app generator and the real toolchain
# binaries, built once per build. Included by the tests and by the tools that generate fixtures
# (make-sample-apps, the benchmarks), so it must work with the test suite switched off.
if(NOT TARGET parvela_fixtures)
  set(PARVELA_FIXTURE_BINARIES "${CMAKE_BINARY_DIR}/fixtures/macho")
  set(fixture_binaries
    "${PARVELA_FIXTURE_BINARIES}/arm64" "${PARVELA_FIXTURE_BINARIES}/x86_64" "${PARVELA_FIXTURE_BINARIES}/universal"
    "${PARVELA_FIXTURE_BINARIES}/arm64.dylib" "${PARVELA_FIXTURE_BINARIES}/x86_64.dylib"
    "${PARVELA_FIXTURE_BINARIES}/universal.dylib" "${PARVELA_FIXTURE_BINARIES}/arm64-unsigned")
  add_custom_command(
    OUTPUT ${fixture_binaries}
    COMMAND sh "${CMAKE_SOURCE_DIR}/tests/support/make-toolchain-binaries.sh" "${PARVELA_FIXTURE_BINARIES}"
    DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/make-toolchain-binaries.sh"
    COMMENT "Building Mach-O fixtures with the LLVM toolchain"
    VERBATIM)
  add_custom_target(parvela_fixture_binaries DEPENDS ${fixture_binaries})

  # Explicit list: the rest of tests/support needs GoogleTest, these files must not.
  set(PARVELA_FIXTURE_SOURCES
    "${CMAKE_SOURCE_DIR}/tests/support/BundleBuilder.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/MachOBuilder.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/ToolchainBinaries.cpp")
  foreach(optional_source SampleApps.cpp CodeSeal.cpp)
    if(EXISTS "${CMAKE_SOURCE_DIR}/tests/support/${optional_source}")
      list(APPEND PARVELA_FIXTURE_SOURCES "${CMAKE_SOURCE_DIR}/tests/support/${optional_source}")
    endif()
  endforeach()
  set(PARVELA_FIXTURE_SOURCES ${PARVELA_FIXTURE_SOURCES} CACHE INTERNAL "fixture toolkit sources")
  add_library(parvela_fixtures STATIC ${PARVELA_FIXTURE_SOURCES})
  target_include_directories(parvela_fixtures PUBLIC "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src")
  target_compile_definitions(parvela_fixtures PUBLIC PARVELA_FIXTURE_BINARIES="${PARVELA_FIXTURE_BINARIES}")
  target_link_libraries(parvela_fixtures PUBLIC parvela_core parvela_signature)
  add_dependencies(parvela_fixtures parvela_fixture_binaries)
endif()

# The test-support library globs tests/support; hand the toolkit's files over to parvela_fixtures.
if(TARGET parvela_test_support)
  get_target_property(support_sources parvela_test_support SOURCES)
  list(REMOVE_ITEM support_sources ${PARVELA_FIXTURE_SOURCES})
  set_property(TARGET parvela_test_support PROPERTY SOURCES ${support_sources})
  target_link_libraries(parvela_test_support PUBLIC parvela_fixtures)
endif()
