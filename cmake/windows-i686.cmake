# Toolchain of the Windows module: Debian's clang for 32-bit Windows, lld-link, llvm-rc and
# llvm-dlltool, with no system headers or libraries of the target at all. The processor baseline
# is i586 with x87 arithmetic and no SSE: the routine table's MMX and 3DNow! levels serve processors
# without the P6 instructions (CMOV, FCMOV, FCOMI), so only the variants that the selection installs
# on a later processor use anything beyond it. Its x87 arithmetic gives the bits of the 32-bit Linux
# build (i686), whose comparisons differ only in the instructions that make them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
# C: the outside libraries of the JPEG and PNG writers (linked_writers/outside_libraries.cmake).
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_RC_COMPILER llvm-rc)
set(RUZERIZ_DLLTOOL llvm-dlltool)

# Nothing of the target's C runtime is linked, so the compiler checks compile without linking.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

# Standard C++ rules rather than the other compiler's leniencies; no jump tables, which this target
# places inside the code, where the checks of the module's instructions would read their addresses
# as instructions.
set(CMAKE_CXX_FLAGS_INIT "-march=i586 -mfpmath=387 -fno-jump-tables -fno-ms-compatibility -fno-delayed-template-parsing")
set(CMAKE_C_FLAGS_INIT "-march=i586 -mfpmath=387 -fno-jump-tables -fno-ms-compatibility")
