# Checks that module code is freestanding: it includes only compiler-provided headers and the
# project's own, and has no long double, whose width the Windows target halves. Run with
# -DROOT=<source directory>.
set(allowed "stddef.h|stdint.h|float.h|limits.h|[a-z0-9]*intrin.h|mm3dnow.h|cpuid.h")
file(GLOB_RECURSE sources ${ROOT}/effect/*.cpp ${ROOT}/effect/*.h ${ROOT}/imagesave/*.cpp ${ROOT}/imagesave/*.h
     ${ROOT}/pixelconv/*.cpp ${ROOT}/pixelconv/*.h ${ROOT}/runtime/*.cpp ${ROOT}/runtime/*.h ${ROOT}/runtime/*.inc
     ${ROOT}/resources/*.cpp ${ROOT}/resources/*.h)
set(faults "")
foreach(source ${sources})
  # The table generators are programs of the build machine, not module code.
  if(source MATCHES "/make_[a-z_]*\\.cpp$")
    continue()
  endif()
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line ${includes})
    string(REGEX REPLACE ".*<([^>]*)>.*" "\\1" header "${line}")
    if(NOT header MATCHES "^(${allowed})$")
      string(APPEND faults "\n  ${source} includes <${header}>")
    endif()
  endforeach()
  file(STRINGS ${source} wide REGEX "long[ \t]+double")
  if(wide)
    string(APPEND faults "\n  ${source} uses long double")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "module code that is not freestanding:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of module code are freestanding")
