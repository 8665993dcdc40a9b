# Cross build for 32-bit Windows through CMake's MSVC branch, as Visual
# Studio's compiler takes it: clang-cl and lld-link for the MSVC ABI, over
# Debian's MinGW-w64 headers (the SDK's are not here). The import libraries
# come from the project's .def files; there is no C runtime to link.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain_tools.cmake)
setup_find_llvm()
setup_find_llvm_tool(CMAKE_CXX_COMPILER clang-cl clang-tools)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
setup_find_llvm_tool(CMAKE_LINKER lld-link lld)
setup_find_llvm_tool(CMAKE_AR llvm-lib llvm)
setup_find_llvm_tool(CMAKE_RC_COMPILER llvm-rc llvm)
setup_find_llvm_tool(CMAKE_MT llvm-mt llvm)
setup_find_llvm_tool(SETUP_DLLTOOL llvm-dlltool llvm)
# Every program names its import libraries; the SDK's, which CMake would
# add to each, are not here.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# The headers only: the MinGW driver says where they are.
setup_find_mingw_gcc()
set(SETUP_MINGW_INCLUDE ${SETUP_MINGW_SYSROOT}/include)
# The quotation marks keep a source path with blanks in one argument.
set(CMAKE_CXX_FLAGS_INIT "-imsvc ${SETUP_MINGW_INCLUDE} \"/FI${CMAKE_CURRENT_LIST_DIR}/clang-cl-i686.h\"")
set(CMAKE_RC_FLAGS_INIT "/I ${SETUP_MINGW_INCLUDE}")
# Without a C runtime no test program links; the compiler checks build a
# static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
