# Keeps includes pointing the way the libraries link, checked on what the compiler actually includes.
#
# A target's sources may reach only headers in the folders that hold its own sources or the sources of
# the project libraries it links (directly or through their link interface). A target defined under
# tests/ may also reach the test folders that mirror those (tests/window for src/window, tests/tools/lipo
# for tools/lipo): the tests of a layer build on the test helpers of the layers below it. Headers of the
# system, of other libraries and those generated into the build folder are not the rule's business.
#
# parvela_include_rules() gives the rule to every compiled target of the build; the top level defers it
# to the end of configuration, so a folder added later is covered without a line of its own and the
# links are complete. The check runs in cmake/IncludeRule.sh, each target's compiler launcher (in front
# of any launcher already set, such as ccache): it reads the dependency file the compiler writes for
# each object, so an include spelled <…>, "../…" or through a macro is seen as what it is. The
# target's own headers are checked as well, through a generated file that includes them all and that
# the compile of the target's first source runs through the preprocessor; so a header none of the
# target's sources includes cannot reach further than they may.
#
# It also writes include-rules/src-links.cmake into the build folder: each folder of src/ and the
# folders of src/ it links, for the check that keeps the map in docs/ARCHITECTURE.md true.

set(PARVELA_INCLUDE_RULE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/IncludeRule.sh")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PARVELA_INCLUDE_RULE_SCRIPT}")

# Every target defined in `dir` and the folders below it.
function(_parvela_rule_all_targets out dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _parvela_rule_all_targets(more "${child}")
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The sources of `target` that lie in the source tree (none generated into the build), as absolute paths.
function(_parvela_rule_own_files out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(base ${target} SOURCE_DIR)
  set(files "")
  if(NOT sources)
    set(sources "")
  endif()
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()   # generator expressions (object lists) name no file of ours
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${base}" NORMALIZE OUTPUT_VARIABLE file)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${file}" NORMALIZE generated)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${file}" NORMALIZE ours)
    if(ours AND NOT generated)
      list(APPEND files "${file}")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The folders, relative to the source root, that hold the sources of `target`.
function(_parvela_rule_source_folders out target)
  _parvela_rule_own_files(files ${target})
  set(folders "")
  foreach(file IN LISTS files)
    cmake_path(GET file PARENT_PATH folder)
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${CMAKE_SOURCE_DIR}")
    list(APPEND folders "${folder}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# The project targets `target` links: its own link libraries, then, through each, what that one's
# link interface passes on (not what it links privately). Imported targets are not the project's.
function(_parvela_rule_linked out target)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(linked "")
  while(queue)
    list(POP_FRONT queue item)
    if(NOT TARGET "${item}" OR item IN_LIST linked)
      continue()   # plain library names, link flags, $<LINK_ONLY:…> and other expressions
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND linked ${item})
    get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
    if(passed)
      list(APPEND queue ${passed})
    endif()
  endwhile()
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

# The folders `target` may include from.
function(_parvela_rule_allowed out target)
  _parvela_rule_source_folders(allowed ${target})
  _parvela_rule_linked(linked ${target})
  foreach(library IN LISTS linked)
    _parvela_rule_source_folders(folders ${library})
    list(APPEND allowed ${folders})
  endforeach()
  get_target_property(defined_in ${target} SOURCE_DIR)
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${defined_in}" NORMALIZE ours)
  cmake_path(RELATIVE_PATH defined_in BASE_DIRECTORY "${CMAKE_SOURCE_DIR}")
  if(ours AND defined_in MATCHES "^tests(/|$)")
    foreach(folder IN LISTS allowed)
      if(folder MATCHES "^src/(.+)$")
        list(APPEND allowed "tests/${CMAKE_MATCH_1}")
      elseif(NOT folder MATCHES "^tests(/|$)")
        list(APPEND allowed "tests/${folder}")
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES allowed)
  list(SORT allowed)
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The folder of src/ a target defined there stands for ("updates" for src/updates/engine too).
function(_parvela_rule_src_folders out folders)
  set(names "")
  foreach(folder IN LISTS folders)
    if(folder MATCHES "^src/([^/]+)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The file including each of `target`'s own headers, which the compile of its first source also checks
# (see cmake/IncludeRule.sh), and that source: `headers` is "-" when the target lists no header.
function(_parvela_rule_headers headers designated target)
  _parvela_rule_own_files(files ${target})
  set(own_headers ${files})
  list(FILTER own_headers INCLUDE REGEX "\\.(h|hh|hpp)$")
  list(FILTER files INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  if(NOT own_headers OR NOT files)
    set(${headers} "-" PARENT_SCOPE)
    set(${designated} "-" PARENT_SCOPE)
    return()
  endif()
  list(SORT own_headers)
  set(includes "")
  foreach(header IN LISTS own_headers)
    string(APPEND includes "#include \"${header}\"\n")
  endforeach()
  set(file "${CMAKE_BINARY_DIR}/include-rules/${target}.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT
    "// The headers of ${target}, for the include rule (cmake/IncludeRule.cmake); never compiled to code.\n${includes}")
  list(GET files 0 first)
  set(${headers} "${file}" PARENT_SCOPE)
  set(${designated} "${first}" PARENT_SCOPE)
endfunction()

function(parvela_include_rules)
  file(MD5 "${PARVELA_INCLUDE_RULE_SCRIPT}" digest)
  _parvela_rule_all_targets(targets "${CMAKE_SOURCE_DIR}")
  set(src_links "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    _parvela_rule_allowed(allowed ${target})
    string(JOIN ":" allowed_text ${allowed})
    _parvela_rule_headers(headers designated ${target})
    foreach(language C CXX)
      get_target_property(launcher ${target} ${language}_COMPILER_LAUNCHER)
      if(NOT launcher)
        set(launcher "")
      endif()
      set_property(TARGET ${target} PROPERTY ${language}_COMPILER_LAUNCHER
        sh "${PARVELA_INCLUDE_RULE_SCRIPT}" "${digest}" ${target} "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}"
        "${allowed_text}" "${headers}" "${designated}" ${launcher})
    endforeach()

    get_target_property(defined_in ${target} SOURCE_DIR)
    cmake_path(RELATIVE_PATH defined_in BASE_DIRECTORY "${CMAKE_SOURCE_DIR}")
    if(defined_in MATCHES "^src(/|$)")
      _parvela_rule_source_folders(own ${target})
      _parvela_rule_src_folders(names "${own}")
      _parvela_rule_src_folders(reached "${allowed}")
      foreach(name IN LISTS names)
        list(REMOVE_ITEM reached ${name})
      endforeach()
      string(JOIN " " reached_text ${reached})
      foreach(name IN LISTS names)
        string(APPEND src_links "list(APPEND parvela_src_folders ${name})\n"
                                "list(APPEND parvela_src_links_${name} ${reached_text})\n")
      endforeach()
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/include-rules/src-links.cmake" CONTENT
    "# Written at configuration by cmake/IncludeRule.cmake: the folders of src/ and those each links.\n${src_links}")
endfunction()
