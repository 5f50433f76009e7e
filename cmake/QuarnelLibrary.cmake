# quarnel_library(NAME FOLDER folder [USES libraries...] [LINK other...])
#
# A static library of every .cpp in one folder except program entry files
# (*_main.cpp). USES names the project libraries it builds on: their folders,
# and theirs in turn, are the only project folders its files may include.
# The build checks that before compiling it, so an include against the
# layering fails the build with the file and the rule it breaks.
function(quarnel_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "USES;LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_USES} ${ARG_LINK})

  set(allowed ${ARG_FOLDER})
  foreach(used ${ARG_USES})
    get_target_property(used_folders ${used} QUARNEL_FOLDERS)
    list(APPEND allowed ${used_folders})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_target_properties(${name} PROPERTIES QUARNEL_FOLDERS "${allowed}")

  file(GLOB checked CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/*.cpp ${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.includes-checked)
  string(REPLACE ";" "," allowed_list "${allowed}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFOLDER=${ARG_FOLDER} -DALLOWED=${allowed_list}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${checked} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${ARG_FOLDER}" VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})
  add_dependencies(${name} ${name}_includes)
endfunction()
