# Cross build for 32-bit Windows with LLVM: clang and lld in MinGW mode, over
# Debian's MinGW-w64 headers and libraries. The release image is built so.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# Which toolchain file the tree's compiler came from (see CMakeLists.txt).
set(SETUP_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_FILE})

set(SETUP_LLVM_BIN /usr/lib/llvm-14/bin)
set(CMAKE_CXX_COMPILER ${SETUP_LLVM_BIN}/clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER ${SETUP_LLVM_BIN}/llvm-windres)
set(CMAKE_RC_FLAGS_INIT "--target=i686-w64-mingw32")
set(SETUP_DLLTOOL ${SETUP_LLVM_BIN}/llvm-dlltool)

# clang 14 does not look in Debian's GCC folder, which holds libgcc (the
# stack probe) and libstdc++ (the tools).
set(SETUP_GCC_DIR /usr/lib/gcc/i686-w64-mingw32/12-win32)
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${SETUP_GCC_DIR}/include/c++ -isystem ${SETUP_GCC_DIR}/include/c++/i686-w64-mingw32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${SETUP_GCC_DIR}")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
