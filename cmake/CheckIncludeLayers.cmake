# Fails when an include in src/ runs against the layers: each folder may include its own headers
# and those of the folders its row of cmake/Layers.cmake names, nothing else, in either include
# form. The dialog's folder may not reach the MP4 writer's headers, nor those of its output files,
# even through others' headers (the muxer keeps the writer behind it). The compiler refuses most of this already (each layer
# sees only the include roots of the layers it links); this check also sees a header that no
# file of its own layer includes, and a layer reached through another's public links.
#   cmake -DSOURCE_DIR=<src> -P CheckIncludeLayers.cmake

cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "Give the source folder: -DSOURCE_DIR=<src>")
endif()

# The project's includes of `file`, as folder/Name.h: every quoted one, and those in angle
# brackets that name a layer's folder (<mp4/Mp4Writer.h> finds the header as "mp4/Mp4Writer.h"
# does; <sys/stat.h> is the system's).
function(project_includes file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(([^/>]+)/[^>]+)>")
      set(included "${CMAKE_MATCH_1}")
      if(CMAKE_MATCH_2 IN_LIST vardel_layers)
        list(APPEND found "${included}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(layer STREQUAL source)
    continue()  # a note at the top of src/, no layer's
  endif()
  if(NOT layer IN_LIST vardel_layers)
    list(APPEND faults "${source}: the folder ${layer}/ is no layer of the table")
    continue()
  endif()
  project_includes("${SOURCE_DIR}/${source}" includes)
  foreach(included IN LISTS includes)
    string(REGEX MATCH "^[^/]+" target "${included}")
    if(target STREQUAL included OR target STREQUAL layer OR target IN_LIST vardel_layer_${layer}_uses)
      continue()
    endif()
    string(REPLACE ";" ", " below "${vardel_layer_${layer}_uses}")
    if(NOT below)
      set(below "no other folder")
    endif()
    list(APPEND faults "${source}: includes ${included}, but ${layer}/ may use ${below}")
  endforeach()
endforeach()

# What the dialog's files reach through the headers they include.
foreach(source IN LISTS sources)
  if(NOT source MATCHES "^gui/")
    continue()
  endif()
  set(seen)
  set(pending "${source}")
  while(pending)
    list(POP_FRONT pending current)
    project_includes("${SOURCE_DIR}/${current}" includes)
    foreach(included IN LISTS includes)
      if(included IN_LIST seen OR NOT EXISTS "${SOURCE_DIR}/${included}")
        continue()
      endif()
      list(APPEND seen "${included}")
      list(APPEND pending "${included}")
      string(REGEX MATCH "^[^/]+" target "${included}")
      if(target IN_LIST vardel_layers_hidden_from_gui)
        list(APPEND faults "${source}: reaches ${included} through ${current}")
      endif()
    endforeach()
  endwhile()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
message(STATUS "Every include in ${SOURCE_DIR} runs the layers' way")
