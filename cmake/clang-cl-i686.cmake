# Cross build for 32-bit Windows through CMake's MSVC branch, as Visual
# Studio's compiler takes it: clang-cl and lld-link for the MSVC ABI, over
# Debian's MinGW-w64 headers (the SDK's are not here). The import libraries
# come from the project's .def files; there is no C runtime to link.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

# Which toolchain file the tree's compiler came from (see CMakeLists.txt).
set(SETUP_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_FILE})

set(SETUP_LLVM_BIN /usr/lib/llvm-14/bin)
set(CMAKE_CXX_COMPILER ${SETUP_LLVM_BIN}/clang-cl)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER ${SETUP_LLVM_BIN}/lld-link)
set(CMAKE_AR ${SETUP_LLVM_BIN}/llvm-lib)
set(CMAKE_RC_COMPILER ${SETUP_LLVM_BIN}/llvm-rc)
set(CMAKE_MT ${SETUP_LLVM_BIN}/llvm-mt)
set(SETUP_DLLTOOL ${SETUP_LLVM_BIN}/llvm-dlltool)

set(SETUP_MINGW_INCLUDE /usr/i686-w64-mingw32/include)
# The quotation marks keep a source path with blanks in one argument.
set(CMAKE_CXX_FLAGS_INIT "-imsvc ${SETUP_MINGW_INCLUDE} \"/FI${CMAKE_CURRENT_LIST_DIR}/clang-cl-i686.h\"")
set(CMAKE_RC_FLAGS_INIT "/I ${SETUP_MINGW_INCLUDE}")
# Without a C runtime no test program links; the compiler checks build a
# static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
