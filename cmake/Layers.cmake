# The folders are layers, and each may use only the ones below it:
#
#   core <- widgets <- infodialog <- mainwindow
#   core <- searchindex <- search <- mainwindow (the search run, no widgets)
#   core <- preview <- mainwindow (the preview window knows no other window)
#   resources (pictures) is used by the windows and uses nothing of ours.
#
# kelvo_layer(<target> USES <folder>...) checks, whenever one of the target's
# sources changes, that its quoted includes name only its own folder and the
# folders it uses; an include against the direction fails the build.

set(KELVO_LAYERS core searchindex search resources widgets preview infodialog mainwindow)

function(kelvo_layer target)
  cmake_parse_arguments(L "" "" "USES" ${ARGN})
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  get_target_property(sources ${target} SOURCES)
  set(files)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(h|cpp)$")
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND files "${path}")
    endif()
  endforeach()
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-checked")
  string(REPLACE ";" "," allowed "${folder};${L_USES}")
  string(REPLACE ";" "," layers "${KELVO_LAYERS}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" "-DALLOWED=${allowed}" "-DLAYERS=${layers}"
            "-DSOURCE_ROOT=${CMAKE_SOURCE_DIR}" "-DSTAMP=${stamp}" -P "${KELVO_LAYER_CHECK_SCRIPT}" -- ${files}
    DEPENDS ${files} "${KELVO_LAYER_CHECK_SCRIPT}"
    COMMENT "Checking the includes of ${folder}/ against the layers"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_layer_check)
endfunction()

set(KELVO_LAYER_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/check_layer.cmake")
