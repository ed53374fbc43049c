# Collects the sources of one folder; new files are picked up at the next build without editing lists.
function(parvela_sources out)
  set(all "")
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Adds every direct subfolder of `dir` that has a CMakeLists.txt, so each tool owns its own file.
function(parvela_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${dir}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# One GoogleTest executable per test folder; each test case becomes one ctest test. The build and
# source folders reach the tests compiled in (PARVELA_BUILD_DIR / PARVELA_SOURCE_DIR of the fixtures).
# Folders whose tests need Qt get the QApplication entry point of tests/guimain instead of gtest_main.
function(parvela_test_folder name dir)
  parvela_sources(srcs ${dir})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  if("${ARGN}" MATCHES "parvela_(lifecycle|look|updates|window|app)")
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/guimain/main.cpp")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    # The entry point is a QApplication whatever the folder links.
    target_link_libraries(${name} PRIVATE ${ARGN} parvela_test_support GTest::gtest GTest::gmock Qt6::Widgets)
  else()
    target_link_libraries(${name} PRIVATE ${ARGN} parvela_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
