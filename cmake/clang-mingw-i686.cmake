# Cross build for 32-bit Windows with LLVM: clang and lld in MinGW mode, over
# Debian's MinGW-w64 headers and libraries. The release image is built so.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain_tools.cmake)
setup_find_llvm()
set(CMAKE_CXX_COMPILER ${SETUP_LLVM_BIN}/clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
# clang finds lld itself (-fuse-ld=lld); only its absence is said here.
setup_find_llvm_tool(lld ld.lld lld)
setup_find_llvm_tool(CMAKE_RC_COMPILER llvm-windres llvm)
set(CMAKE_RC_FLAGS_INIT "--target=i686-w64-mingw32")
setup_find_llvm_tool(SETUP_DLLTOOL llvm-dlltool llvm)
# Windows' libraries are named by each program: none for every program
# (SetupExe.cmake).
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# clang does not look in Debian's GCC folder, which holds libgcc (the stack
# probe) and libstdc++.
setup_find_mingw_gcc()
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${SETUP_GCC_DIR}/include/c++ -isystem ${SETUP_GCC_DIR}/include/c++/i686-w64-mingw32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${SETUP_GCC_DIR}")

set(CMAKE_FIND_ROOT_PATH ${SETUP_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
