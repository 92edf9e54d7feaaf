# libjpeg-turbo (its compressor, without the SIMD assembly) and libdeflate (its zlib compressor and
# checksums) for the Windows module, built from the Debian source packages that scripts/setup
# unpacks into build/third_party/ at the versions of the installed -dev packages, which the Linux
# builds link: both builds run the same library code. No C runtime exists for the target; the
# headers the libraries include come from freestanding/.

set(RUZERIZ_THIRD_PARTY_DIR "${PROJECT_SOURCE_DIR}/build/third_party" CACHE PATH
    "Where scripts/setup unpacks the source packages of the Windows module's outside libraries")

# The unpacked source of the package that built `dev_package` (the version the Linux builds link).
function(ruzeriz_unpacked_source dev_package result)
  execute_process(COMMAND dpkg-query --show "--showformat=\${source:Package}-\${source:Upstream-Version}\\n" ${dev_package}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "^[^\n]+" directory "${listing}")
  if(failed OR NOT directory)
    message(FATAL_ERROR "${dev_package} is not installed: run scripts/setup as root")
  endif()
  if(NOT EXISTS ${RUZERIZ_THIRD_PARTY_DIR}/${directory}/.unpacked)
    message(FATAL_ERROR "${RUZERIZ_THIRD_PARTY_DIR}/${directory} is missing: run scripts/setup as root, "
                        "which unpacks Debian's source package of ${dev_package} there")
  endif()
  set(${result} ${RUZERIZ_THIRD_PARTY_DIR}/${directory} PARENT_SCOPE)
endfunction()

enable_language(C)
set(shims ${CMAKE_CURRENT_SOURCE_DIR}/freestanding)
# Warnings are the libraries' own business; the code is compiled as it comes.
set(library_options -ffreestanding -w)

# ---- libjpeg-turbo -----------------------------------------------------------------------------
ruzeriz_unpacked_source(libjpeg62-turbo-dev jpeg_source)
file(STRINGS ${jpeg_source}/CMakeLists.txt version_lines REGEX "^set\\((VERSION|COPYRIGHT_YEAR) ")
foreach(line ${version_lines})
  string(REGEX REPLACE "^set\\(([A-Z_]+) \"?([^\")]*)\"?\\)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  set(${name} ${value})
endforeach()
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
math(EXPR LIBJPEG_TURBO_VERSION_NUMBER "${major} * 1000000 + ${minor} * 1000 + ${patch}")
# The configuration of Debian's libjpeg62-turbo (the libjpeg 6b interface, 8-bit samples), less what
# the writer never asks for: arithmetic coding and the stdio and memory destinations.
set(JPEG_LIB_VERSION 62)
set(BITS_IN_JSAMPLE 8)
set(C_ARITH_CODING_SUPPORTED OFF)
set(D_ARITH_CODING_SUPPORTED OFF)
set(MEM_SRCDST_SUPPORTED OFF)
set(WITH_SIMD OFF)
set(RIGHT_SHIFT_IS_UNSIGNED OFF)
set(BUILD "debian")
set(CMAKE_PROJECT_NAME libjpeg-turbo)
set(INLINE "__inline__ __attribute__((always_inline))")
set(THREAD_LOCAL "")  # only the SIMD dispatch would use it, and the module has no thread-local storage
set(SIZE_T 4)
set(HAVE_BUILTIN_CTZL ON)
set(HAVE_INTRIN_H OFF)
set(jpeg_config ${CMAKE_CURRENT_BINARY_DIR}/libjpeg-config)
configure_file(${jpeg_source}/jconfig.h.in ${jpeg_config}/jconfig.h)
configure_file(${jpeg_source}/jconfigint.h.in ${jpeg_config}/jconfigint.h)
configure_file(${jpeg_source}/jversion.h.in ${jpeg_config}/jversion.h)

# The compressor's sources; jsimd_none.c answers "no SIMD" to every query.
set(jpeg_sources jcapimin.c jcapistd.c jccoefct.c jccolor.c jcdctmgr.c jchuff.c jcinit.c jcmainct.c jcmarker.c
    jcmaster.c jcomapi.c jcparam.c jcphuff.c jcprepct.c jcsample.c jerror.c jfdctflt.c jfdctfst.c jfdctint.c
    jutils.c jmemmgr.c jmemnobs.c jsimd_none.c)
list(TRANSFORM jpeg_sources PREPEND ${jpeg_source}/)
add_library(ruzeriz_libjpeg STATIC ${jpeg_sources})
target_include_directories(ruzeriz_libjpeg SYSTEM PRIVATE ${shims} PUBLIC ${jpeg_config} ${jpeg_source})
# No environment variables are read (JPEGMEM) or written.
target_compile_definitions(ruzeriz_libjpeg PRIVATE NO_GETENV NO_PUTENV)
target_compile_options(ruzeriz_libjpeg PRIVATE ${library_options})

# ---- libdeflate --------------------------------------------------------------------------------
ruzeriz_unpacked_source(libdeflate-dev deflate_source)
set(deflate_sources lib/deflate_compress.c lib/zlib_compress.c lib/adler32.c lib/crc32.c lib/utils.c)
list(TRANSFORM deflate_sources PREPEND ${deflate_source}/)
add_library(ruzeriz_libdeflate STATIC ${deflate_sources})
target_include_directories(ruzeriz_libdeflate SYSTEM PRIVATE ${shims} PUBLIC ${deflate_source})
# Without the processor macros the library takes its portable C code: its x86 files would add SSE2,
# PCLMUL and AVX2 routines behind a processor check of its own, outside the routine table's
# selection and its registry switches. The compiler's _MSC_VER still marks unaligned access fast,
# as the Linux builds do.
target_compile_options(ruzeriz_libdeflate PRIVATE ${library_options} -U__i386__ -U__i386)
