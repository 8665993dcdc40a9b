# Cross build for 32-bit Windows with Debian's MinGW-w64 GCC and GNU ld.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain_tools.cmake)
setup_find_mingw_gcc()
set(CMAKE_CXX_COMPILER ${SETUP_MINGW_GXX})
setup_find_program(CMAKE_RC_COMPILER binutils-mingw-w64-i686 i686-w64-mingw32-windres)
# Windows' libraries are named by each program, or by the driver for those
# with the C runtime: none for every program (SetupExe.cmake).
set(CMAKE_CXX_STANDARD_LIBRARIES "")

set(CMAKE_FIND_ROOT_PATH ${SETUP_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
