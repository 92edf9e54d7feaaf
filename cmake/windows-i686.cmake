# Toolchain of the Windows module: Debian's clang for 32-bit Windows, lld-link, llvm-rc and
# llvm-dlltool, with no system headers or libraries of the target at all. The processor baseline
# is the 32-bit Linux build's (gcc -m32: i686, x87 arithmetic, no SSE), so that both compute the
# same bits and the module loads on every processor its routine table serves.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_RC_COMPILER llvm-rc)
set(RUZERIZ_DLLTOOL llvm-dlltool)

# Nothing of the target's C runtime is linked, so the compiler checks compile without linking.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

# Standard C++ rules rather than the other compiler's leniencies.
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -mfpmath=387 -fno-ms-compatibility -fno-delayed-template-parsing")
