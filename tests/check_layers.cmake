# Checks that the module's includes run downward only: a file includes its own layer's files and
# those of the layers listed before it, never a later one. Run with -DROOT=<source directory>.
# Each layer is a regular expression over paths from ROOT; a file takes the first layer it matches.
set(layers
  "^platform/"
  "^runtime/"
  "^pixelconv/lanes/"
  "^pixelconv/catalogue/"
  "^pixelconv/codecs/"
  "^pixelconv/dxt/"
  "^pixelconv/driver/"
  "^pixelconv/resampling/"
  "^imagesave/(byte_buffer|output_stream|file_replacement|number_text|image_record|surface_readback)\\."
  "^imagesave/writers/|^linked_writers/"
  "^imagesave/"
  "^resources/"
  "^effect/")

function(layer_of path result)
  set(index 0)
  foreach(pattern ${layers})
    if(path MATCHES "${pattern}")
      set(${result} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${result} -1 PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/pixelconv/*.cpp ${ROOT}/pixelconv/*.h ${ROOT}/imagesave/*.cpp ${ROOT}/imagesave/*.h
     ${ROOT}/linked_writers/*.cpp ${ROOT}/linked_writers/*.h ${ROOT}/resources/*.cpp ${ROOT}/resources/*.h
     ${ROOT}/effect/*.cpp ${ROOT}/effect/*.h ${ROOT}/runtime/*.cpp ${ROOT}/runtime/*.h)
set(faults "")
foreach(source ${sources})
  layer_of(${source} own)
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" header "${line}")
    layer_of(${header} included)
    if(included GREATER own)
      string(APPEND faults "\n  ${source} includes ${header}, a later layer")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that run upward:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "the includes of ${count} files run downward")
