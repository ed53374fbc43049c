# The include rule on a throwaway project of two folders, `low` and `high` (which links low): an include
# of high from low fails its target's build and names the source and the header it reached, however
# it is spelled (<…>, "../…", through a macro, through a header of low's own) and also from a header of
# the target that none of its sources includes; the same includes the right way build. A failed object
# is not left behind, so the next build fails again.
#   cmake -DSOURCE_ROOT=<project> -DWORK=<empty folder> -DGENERATOR=<generator> -DCXX=<compiler>
#         -DLAUNCHER=<compiler launcher or empty> -P IncludeRuleTest.cmake
cmake_minimum_required(VERSION 3.25)   # script mode starts with old policies

set(cases wrong_angle wrong_relative wrong_macro wrong_through_own_header wrong_unincluded_header
          right_angle right_relative right_macro right_unincluded_header)
# Per case: the folder its source lies in (so the folder it belongs to), the include lines of its
# source, and those of a header of its own that no source includes (if any). Cases named wrong_… fail
# naming the file that reaches high/High.h; right_… ones build.
set(wrong_angle_in low)
set(wrong_angle_include "#include <high/High.h>")
set(wrong_relative_in low)
set(wrong_relative_include "#include \"../high/High.h\"")
set(wrong_macro_in low)
set(wrong_macro_include "#define HEADER \"high/High.h\"\n#include HEADER")
set(wrong_through_own_header_in low)
set(wrong_through_own_header_include "#include \"low/Bridge.h\"")
set(wrong_unincluded_header_in low)
set(wrong_unincluded_header_include "")
set(wrong_unincluded_header_header "#include \"high/High.h\"")
set(right_angle_in high)
set(right_angle_include "#include <low/Low.h>")
set(right_relative_in high)
set(right_relative_include "#include \"../low/Low.h\"")
set(right_macro_in high)
set(right_macro_include "#define HEADER \"low/Low.h\"\n#include HEADER")
set(right_unincluded_header_in high)
set(right_unincluded_header_include "")
set(right_unincluded_header_header "#include \"low/Low.h\"")

set(project "${WORK}/project")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${project}/low/Low.h" "#pragma once\ninline int low() { return 1; }\n")
file(WRITE "${project}/low/Low.cpp" "#include \"low/Low.h\"\nint lowValue() { return low(); }\n")
file(WRITE "${project}/low/Bridge.h" "#pragma once\n#include \"high/High.h\"\n")
file(WRITE "${project}/high/High.h" "#pragma once\n#include \"low/Low.h\"\ninline int high() { return low() + 1; }\n")
file(WRITE "${project}/high/High.cpp" "#include \"high/High.h\"\nint highValue() { return high(); }\n")
string(CONCAT lists "cmake_minimum_required(VERSION 3.25)\nproject(layers LANGUAGES CXX)\n"
          "include(\"${SOURCE_ROOT}/cmake/IncludeRule.cmake\")\n"
          "cmake_language(DEFER CALL parvela_include_rules)\n"
          "add_library(low STATIC low/Low.cpp low/Low.h)\n"
          "target_include_directories(low PUBLIC \"\${CMAKE_SOURCE_DIR}\")\n"
          "add_library(high STATIC high/High.cpp high/High.h)\n"
          "target_link_libraries(high PUBLIC low)\n")
foreach(case IN LISTS cases)
  set(sources "${${case}_in}/${case}.cpp")
  set(${case}_reaching "${sources}")
  file(WRITE "${project}/${sources}" "${${case}_include}\nint ${case}() { return 0; }\n")
  if(DEFINED ${case}_header)
    set(${case}_reaching "${${case}_in}/${case}.h")
    file(WRITE "${project}/${${case}_reaching}" "#pragma once\n${${case}_header}\n")
    string(APPEND sources " ${${case}_reaching}")
  endif()
  string(APPEND lists "add_library(${case} STATIC ${sources})\n"
                      "target_link_libraries(${case} PRIVATE ${${case}_in})\n")
endforeach()
file(WRITE "${project}/CMakeLists.txt" "${lists}")

# The build folder inside the project, as the project's own is.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${project}/build" -G "${GENERATOR}"
          "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the throwaway project does not configure:\n${output}")
endif()

set(failures "")
foreach(case IN LISTS cases)
  set(message "include rule: ${${case}_reaching} reaches high/High.h, but ${case} neither holds nor links high")
  foreach(attempt first again)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${project}/build" --target ${case}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "${message}" named)
    if(case MATCHES "^wrong_")
      if(status EQUAL 0 OR named LESS 0)
        string(APPEND failures "\n  ${case} (${attempt} build) did not fail naming \"${message}\":\n${output}")
      endif()
    elseif(NOT status EQUAL 0 OR output MATCHES "include rule")
      string(APPEND failures "\n  ${case} (${attempt} build) did not build cleanly:\n${output}")
    endif()
  endforeach()
endforeach()

# A header that turns the wrong way after a clean build is checked again at the next one.
file(WRITE "${project}/top/Top.h" "#pragma once\n")
file(APPEND "${project}/high/right_unincluded_header.h" "#include \"../top/Top.h\"\n")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${project}/build" --target right_unincluded_header
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(message "include rule: high/right_unincluded_header.h reaches top/Top.h, but right_unincluded_header neither holds nor links top")
string(FIND "${output}" "${message}" named)
if(status EQUAL 0 OR named LESS 0)
  string(APPEND failures "\n  a header changed after the build was not checked again:\n${output}")
endif()

if(failures)
  message(FATAL_ERROR "The include rule let a case through or stopped a right one:${failures}")
endif()
