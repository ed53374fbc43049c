# Keeps includes pointing one way. Included at configure time it defines parvela_include_rule();
# run with -P at build time it checks one target's sources.
#
# parvela_include_rule(TARGET folder ...) fails the target's build when one of its sources includes a
# header from one of the named folders (an include written "folder/File.h"), and names every such line.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PARVELA_RULE_FILE)
  cmake_policy(SET CMP0057 NEW)   # IN_LIST; script mode starts with old policies
  include("${PARVELA_RULE_FILE}")   # sets rule_target, rule_sources, rule_forbidden, rule_stamp
  set(violations "")
  foreach(source IN LISTS rule_sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([^\"/]+)/" ignored "${line}")
      if(CMAKE_MATCH_1 IN_LIST rule_forbidden)
        string(APPEND violations "\n  ${source}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(violations)
    string(REPLACE ";" ", " forbidden "${rule_forbidden}")
    message(FATAL_ERROR "${rule_target} may not include from ${forbidden} (they build on it):${violations}")
  endif()
  file(TOUCH "${rule_stamp}")
  return()
endif()

function(parvela_include_rule target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(h|cpp)$")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/include-rules/${target}")
  file(CONFIGURE OUTPUT "${base}.cmake" CONTENT
    "set(rule_target \"${target}\")\nset(rule_sources \"${sources}\")\nset(rule_forbidden \"${ARGN}\")\nset(rule_stamp \"${base}.stamp\")\n")
  add_custom_command(
    OUTPUT "${base}.stamp"
    COMMAND "${CMAKE_COMMAND}" "-DPARVELA_RULE_FILE=${base}.cmake" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${sources} "${base}.cmake" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Checking the include direction of ${target}"
    VERBATIM)
  add_custom_target(${target}_include_rule DEPENDS "${base}.stamp")
  add_dependencies(${target} ${target}_include_rule)
endfunction()
