# Every source folder is one library. A folder may include and link only the folders
# named after it here (and, through them, what those may use). The table runs bottom-up;
# a layer crossing or a cycle fails the build: the link, and the include check below,
# which reads every source's #include "folder/..." lines at each build.
set(GH_LAYERS
  "engine/base:"
  "engine/frame:engine/base"
  "engine/platform:engine/base"
  "engine/profiling:engine/base"
  "engine/scene:engine/frame engine/platform"
  "engine/tween:engine/scene"
  "engine/physics:engine/scene"
  "engine/content:engine/base"
  "engine/assets:engine/scene engine/content"
  "engine/render:engine/assets"
  "engine/http:engine/assets"
  "engine/ui:engine/assets"
  "engine:engine/ui engine/http engine/render engine/tween engine/physics engine/profiling"
  "binding:engine"
  "core:binding"
  "util:core"
  "packet:util"
  "net:util"
  "sdk:util"
  "resources:util"
  "hotupdate:sdk resources"
  "script:packet net hotupdate resources sdk"
  "presentation:script"
  "video:script"
  "profiler:script"
  "boot:presentation video profiler"
  "pack:engine"
  "app:boot pack"
)

# gh_layer_deps_<folder> (direct) and gh_layer_all_<folder> (closure) for each entry.
set(GH_LAYER_FOLDERS)
foreach(entry ${GH_LAYERS})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  set(deps "")
  list(LENGTH parts n)
  if(n GREATER 1)
    list(GET parts 1 deps)
    separate_arguments(deps)
  endif()
  set(all ${deps})
  foreach(dep ${deps})
    if(NOT DEFINED gh_layer_target_${dep})
      message(FATAL_ERROR "layer ${folder} names ${dep}, which is not below it in GH_LAYERS")
    endif()
    list(APPEND all ${gh_layer_all_${dep}})
  endforeach()
  list(REMOVE_DUPLICATES all)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  set(gh_layer_deps_${folder} ${deps})
  set(gh_layer_all_${folder} ${all})
  set(gh_layer_target_${folder} gh_${id})
  list(APPEND GH_LAYER_FOLDERS ${folder})
endforeach()

# One library per folder from its own sources (sub-folders are their own layers).
foreach(folder ${GH_LAYER_FOLDERS})
  if(folder STREQUAL "app")
    continue()  # the executable, below
  endif()
  set(target ${gh_layer_target_${folder}})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} ${scope} gh_deps)
  foreach(dep ${gh_layer_deps_${folder}})
    target_link_libraries(${target} ${scope} ${gh_layer_target_${dep}})
  endforeach()
  list(LENGTH sources count)
  if(count GREATER_EQUAL 4)
    # The heavy library headers are parsed once per library, not once per file.
    target_precompile_headers(${target} PRIVATE <string> <vector> <memory> <functional> <map> <nlohmann/json.hpp>)
  endif()
endforeach()
target_link_libraries(gh_binding PUBLIC luajit::luajit)

# The include check: a stamp rebuilt whenever a source changes.
set(GH_LAYER_TABLE "")
foreach(folder ${GH_LAYER_FOLDERS})
  string(APPEND GH_LAYER_TABLE "${folder}=${gh_layer_all_${folder}}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${GH_LAYER_TABLE}")
file(GLOB_RECURSE GH_ALL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layers.stamp
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src -DTABLE=${CMAKE_BINARY_DIR}/layers.txt
          -DSTAMP=${CMAKE_BINARY_DIR}/layers.stamp -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
  DEPENDS ${GH_ALL_SOURCES} ${CMAKE_BINARY_DIR}/layers.txt ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
  COMMENT "Checking the includes against the layer table")
add_custom_target(gh_layer_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.stamp)
foreach(folder ${GH_LAYER_FOLDERS})
  if(TARGET ${gh_layer_target_${folder}})
    add_dependencies(${gh_layer_target_${folder}} gh_layer_check)
  endif()
endforeach()
