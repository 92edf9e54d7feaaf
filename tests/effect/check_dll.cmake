# Checks the built Windows module: a 32-bit x86 DLL for Windows XP and later (OS and subsystem
# version 5.1) whose one named export is DllGetClassObject,
# importing only from the five system DLLs, carrying bitmap 100 (64 x 64, 24 bits) and the version
# resource, without thread-local storage and never touching the thread information block (fs:),
# without the tests' hooks, without a stack probe or a 64-bit helper it does not define itself,
# whose Draw clears through byte offset 172 of the device's table (slot 43) and takes the
# frame's level through byte offset 72 of the texture's table (slot 18). Run with -DDLL=... (the map
# file is expected beside it).
find_program(READOBJ llvm-readobj REQUIRED)
find_program(OBJDUMP llvm-objdump REQUIRED)

function(fail message)
  message(FATAL_ERROR "${DLL}: ${message}")
endfunction()

execute_process(COMMAND ${READOBJ} --file-headers --coff-exports --coff-imports --coff-resources ${DLL}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  fail("llvm-readobj cannot read it")
endif()

if(NOT listing MATCHES "Machine: IMAGE_FILE_MACHINE_I386" OR NOT listing MATCHES "IMAGE_FILE_DLL")
  fail("not a 32-bit x86 DLL")
endif()
foreach(field OperatingSystem Subsystem)
  if(NOT listing MATCHES "Major${field}Version: 5\n  Minor${field}Version: 1\n")
    fail("its ${field} version is not 5.1, so Windows XP would refuse it")
  endif()
endforeach()
if(NOT listing MATCHES "TLSTableRVA: 0x0\n")
  fail("has thread-local storage")
endif()

# Named exports: the linker may list an unnamed, empty slot for ordinal 0, which exports nothing.
string(REGEX MATCHALL "Name: [A-Za-z_][A-Za-z0-9_@?]*\n  RVA" exports "${listing}")
list(TRANSFORM exports REPLACE "Name: ([^\n]*)\n  RVA" "\\1")
if(NOT exports STREQUAL "DllGetClassObject")
  fail("exports ${exports}; it must export DllGetClassObject alone")
endif()

string(REGEX MATCHALL "Import {\n  Name: [^\n]*" imports "${listing}")
list(TRANSFORM imports REPLACE "Import {\n  Name: " "")
foreach(dll ${imports})
  if(NOT dll MATCHES "^(kernel32|user32|comdlg32|advapi32|msvcrt)\\.dll$")
    fail("imports from ${dll}")
  endif()
endforeach()

# The bitmap's information header: 40 bytes, 64 x 64, one plane, 24 bits.
if(NOT listing MATCHES "Type: BITMAP \\(ID 2\\) \\[\n[^[]*\\[?[^[]*Name: \\(ID 100\\)"
   OR NOT listing MATCHES "0000: 28000000 40000000 40000000 01001800")
  fail("has no bitmap 100 of 64 x 64 pixels at 24 bits")
endif()
if(NOT listing MATCHES "Type: VERSIONINFO \\(ID 16\\)")
  fail("has no version resource")
endif()
# The notices of the outside libraries compiled in, as UTF-16 strings of the version resource.
file(READ ${DLL} image HEX)
foreach(notice "based in part on the work of the Independent JPEG Group" "Neither the name of the libjpeg-turbo Project"
               "copyright 2016 Eric Biggers" "The above copyright notice and this permission notice")
  string(HEX "${notice}" narrow)
  string(REGEX REPLACE "(..)" "\\100" wide "${narrow}")
  string(FIND "${image}" "${wide}" at)
  if(at EQUAL -1)
    fail("its version resource lacks the notice \"${notice}\"")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE failed)
if(failed OR NOT code MATCHES "calll")
  fail("llvm-objdump cannot disassemble it")
endif()
if(code MATCHES "%fs:")
  fail("reads the thread information block through fs:")
endif()

# Draw: found by name in the linker's map, disassembled up to the next symbol.
get_filename_component(directory ${DLL} DIRECTORY)
get_filename_component(name ${DLL} NAME_WE)
file(STRINGS ${directory}/${name}.map symbols REGEX "^ [0-9a-f]+:[0-9a-f]+ +[^ ]+ +[0-9a-f]+ ")
if(symbols MATCHES "@testing@runtime@@")
  fail("carries the tests' hooks (runtime::testing)")
endif()
# No stack probe (nothing provides one, and a frame of 4 KiB or more would need it), and only the
# compiler's 64-bit helpers that the module defines itself, beside the outside libraries' shims.
foreach(line ${symbols})
  string(REGEX REPLACE "^ [^ ]+ +([^ ]+) +[0-9a-f]+ +([^ ]+).*" "\\1;\\2" fields "${line}")
  list(GET fields 0 symbol)
  list(GET fields 1 object)
  if(symbol MATCHES "^(__chkstk|__alloca_probe|___chkstk_ms)$")
    fail("has a stack probe, ${symbol}")
  endif()
  if(symbol MATCHES "^__a(ll|ull)(div|rem|mul|shl|shr|dvrm)$" AND NOT object MATCHES "library_shims\\.cpp\\.obj$")
    fail("takes the 64-bit helper ${symbol} from ${object}")
  endif()
endforeach()
set(draw "")
set(next "")
foreach(line ${symbols})
  string(REGEX REPLACE "^ [^ ]+ +([^ ]+) +([0-9a-f]+) .*" "\\1;\\2" fields "${line}")
  list(GET fields 0 symbol)
  list(GET fields 1 address)
  if(draw AND NOT next)
    set(next ${address})
  endif()
  if(symbol MATCHES "Draw" AND line MATCHES "frame_capture")
    set(draw ${address})
  endif()
endforeach()
if(NOT draw OR NOT next)
  fail("the map does not locate Draw")
endif()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --start-address=0x${draw} --stop-address=0x${next} ${DLL}
                OUTPUT_VARIABLE code RESULT_VARIABLE failed)
if(failed)
  fail("llvm-objdump cannot disassemble Draw")
endif()
if(NOT code MATCHES "calll[ \t]+\\*172\\(%e[a-z][a-z]\\)")
  fail("Draw makes no call through byte offset 172 (Clear):\n${code}")
endif()
if(NOT code MATCHES "calll[ \t]+\\*72\\(%e[a-z][a-z]\\)")
  fail("Draw makes no call through byte offset 72 (GetSurfaceLevel):\n${code}")
endif()
message(STATUS "${DLL}: i386 DLL for Windows 5.1, exports DllGetClassObject, imports from ${imports}, bitmap 100 and version resource; Draw calls slots 43 and 18")
