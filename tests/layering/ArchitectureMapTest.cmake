# The map in docs/ARCHITECTURE.md draws exactly what the folders of src/ link; and the reading of a
# map finds each kind of difference in small drawings made for it.
#   cmake -DMAP=<docs/ARCHITECTURE.md> -DLINKS=<build>/include-rules/src-links.cmake -P ArchitectureMapTest.cmake
cmake_minimum_required(VERSION 3.25)   # script mode starts with old policies
include("${CMAKE_CURRENT_LIST_DIR}/ArchitectureMap.cmake")

set(failures "")

# The project's own map against the project's own links.
include("${LINKS}")
file(READ "${MAP}" document)
architecture_map_drawing(drawing "${document}")
architecture_map_compare("${drawing}" problems)
foreach(problem IN LISTS problems)
  string(APPEND failures "\n  docs/ARCHITECTURE.md: ${problem}")
endforeach()

# Small maps: each case is a drawing, the folders with what each links, and the one difference
# expected (empty: none).
set(fork [=[
     top
      │
  ┌───┴───┐
 mid     side
  │
 base
]=])
set(join [=[
 left     right
  │         │
  └────┬────┘
     base
]=])
set(cases right_fork side_links_more top_links_less undrawn_folder joined_lines_go_down)
set(right_fork_drawing "${fork}")
set(right_fork_links "top:mid,side,base" "mid:base" "side:" "base:")
set(right_fork_expected "")
set(side_links_more_drawing "${fork}")
set(side_links_more_links "top:mid,side,base" "mid:base" "side:base" "base:")
set(side_links_more_expected "`side` links `base`, which the map does not draw below it")
set(top_links_less_drawing "${fork}")
set(top_links_less_links "top:mid,base" "mid:base" "side:" "base:")
set(top_links_less_expected "the map draws `top` on `side`, which it does not link")
set(undrawn_folder_drawing "${fork}")
set(undrawn_folder_links "top:mid,side,base" "mid:base" "side:" "base:" "extra:")
set(undrawn_folder_expected "the map does not draw `extra`")
set(joined_lines_go_down_drawing "${join}")
set(joined_lines_go_down_links "left:base" "right:base" "base:")
set(joined_lines_go_down_expected "")

foreach(case IN LISTS cases)
  set(parvela_src_folders "")
  foreach(entry IN LISTS ${case}_links)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(APPEND parvela_src_folders ${folder})
    set(parvela_src_links_${folder} "")
    list(LENGTH parts count)
    if(count GREATER 1)
      list(GET parts 1 on)
      string(REPLACE "," ";" parvela_src_links_${folder} "${on}")
    endif()
  endforeach()
  architecture_map_compare("${${case}_drawing}" problems)
  set(expected "${${case}_expected}")
  if(NOT "${problems}" STREQUAL "${expected}")
    string(APPEND failures "\n  case ${case}: expected \"${expected}\", found \"${problems}\"")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The map and the links differ:${failures}")
endif()
