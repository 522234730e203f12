# The layers (src/layers.txt). Each layer's library gets an include folder of
# its own in the build tree holding one link, <layer> -> src/<layer>; the
# libraries it links add theirs. So `#include "app/X.h"` from a lower layer
# finds no file, where an include folder of src/ would have found every layer.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/layers.txt quillon_layer_lines REGEX "^[a-z]+:")
set(QUILLON_LAYERS)
foreach(line ${quillon_layer_lines})
  string(REGEX MATCH "^[a-z]+" layer "${line}")
  string(REGEX REPLACE "^[a-z]+: *" "" below "${line}")
  separate_arguments(below)
  list(APPEND QUILLON_LAYERS ${layer})
  set(QUILLON_LAYER_BELOW_${layer} ${below})
endforeach()
# What a layer may include it passes on to those above it, so each list must
# hold the lists of its own layers.
foreach(layer ${QUILLON_LAYERS})
  foreach(below ${QUILLON_LAYER_BELOW_${layer}})
    if(NOT below IN_LIST QUILLON_LAYERS)
      message(FATAL_ERROR "src/layers.txt: ${layer} names ${below}, which is no layer")
    endif()
    foreach(further ${QUILLON_LAYER_BELOW_${below}})
      if(NOT further IN_LIST QUILLON_LAYER_BELOW_${layer})
        message(FATAL_ERROR "src/layers.txt: ${layer} includes ${below}, which includes ${further}: name it for ${layer} too")
      endif()
    endforeach()
  endforeach()
endforeach()

# quillon_layer(<layer>): called once the layer's library quillon_<layer> and
# its links are declared. Gives it its include folder and refuses a link to a
# layer the table does not allow (through it, that layer's headers).
function(quillon_layer layer)
  set(target quillon_${layer})
  set(view ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${view}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${view})
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib ${libs})
    if(lib MATCHES "^quillon_([a-z]+)$" AND CMAKE_MATCH_1 IN_LIST QUILLON_LAYERS)
      if(NOT CMAKE_MATCH_1 IN_LIST QUILLON_LAYER_BELOW_${layer})
        message(FATAL_ERROR "${target} links ${lib}, but src/layers.txt does not let ${layer} include ${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
endfunction()
