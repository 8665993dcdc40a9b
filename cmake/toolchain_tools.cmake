# What the toolchain files look for, each found by its unversioned and its
# versioned names; a missing one stops the configure step with the Debian
# package that provides it. Debian 12's LLVM 14 and MinGW-w64 GCC 12 are the
# tested ones.

# setup_find_program(VAR PACKAGE NAME... [HINTS DIR...]): VAR is the first
# NAME found, in the HINTS folders before PATH.
function(setup_find_program var package)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HINTS")
  find_program(${var} NAMES ${arg_UNPARSED_ARGUMENTS} HINTS ${arg_HINTS} NO_CACHE
               NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${var})
    list(JOIN arg_UNPARSED_ARGUMENTS ", " names)
    set(where "on the PATH")
    if(arg_HINTS)
      list(JOIN arg_HINTS ", " hints)
      set(where "in ${hints} or on the PATH")
    endif()
    message(FATAL_ERROR "None of ${names} is ${where}: install ${package}, or put the "
                        "folder that holds one on the PATH")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# setup_find_llvm(): SETUP_LLVM_BIN, the folder of the newest clang++ found
# (Debian's /usr/lib/llvm-N/bin, where its tools lie under their plain names),
# and SETUP_LLVM_VERSION, its major version, by which the tools of the same
# LLVM are found.
function(setup_find_llvm)
  set(names clang++)
  foreach(version RANGE 20 14 -1)
    list(APPEND names clang++-${version})
  endforeach()
  setup_find_program(clang "clang (Debian 12: clang-14)" ${names})
  execute_process(COMMAND ${clang} -dumpversion OUTPUT_VARIABLE version
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^[0-9]+" major "${version}")
  # /usr/bin/clang++ is a link into LLVM's own folder.
  file(REAL_PATH "${clang}" real)
  get_filename_component(bin "${real}" DIRECTORY)
  set(SETUP_LLVM_BIN ${bin} PARENT_SCOPE)
  set(SETUP_LLVM_VERSION ${major} PARENT_SCOPE)
endfunction()

# setup_find_llvm_tool(VAR NAME PACKAGE): VAR is LLVM's NAME, from the folder
# of the clang found, or NAME-<its major version> on the PATH.
function(setup_find_llvm_tool var name package)
  setup_find_program(tool "${package}-${SETUP_LLVM_VERSION}" ${name} ${name}-${SETUP_LLVM_VERSION}
                     HINTS ${SETUP_LLVM_BIN})
  set(${var} ${tool} PARENT_SCOPE)
endfunction()

# setup_find_mingw_gcc(): SETUP_MINGW_GXX, MinGW-w64's i686 GCC driver (the
# win32 threads variant first, where Debian's plain name points by default),
# SETUP_GCC_DIR, its folder (libgcc and libstdc++), and
# SETUP_MINGW_SYSROOT, the folder of MinGW-w64's headers and libraries, both
# as the driver finds them.
function(setup_find_mingw_gcc)
  setup_find_program(gxx "g++-mingw-w64-i686-win32" i686-w64-mingw32-g++-win32
                     i686-w64-mingw32-g++ i686-w64-mingw32-g++-posix)
  execute_process(COMMAND ${gxx} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
  # The driver answers with the bare name for a library it cannot find.
  execute_process(COMMAND ${gxx} -print-file-name=libkernel32.a OUTPUT_VARIABLE kernel32
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${kernel32}" OR NOT EXISTS "${kernel32}")
    message(FATAL_ERROR "${gxx} finds no MinGW-w64 libraries (libkernel32.a): install "
                        "mingw-w64-i686-dev")
  endif()
  file(REAL_PATH "${kernel32}" kernel32)
  get_filename_component(lib "${kernel32}" DIRECTORY)
  get_filename_component(sysroot "${lib}" DIRECTORY)
  if(NOT EXISTS "${sysroot}/include/windows.h")
    message(FATAL_ERROR "${sysroot}/include has no windows.h: install mingw-w64-i686-dev")
  endif()
  set(SETUP_MINGW_GXX ${gxx} PARENT_SCOPE)
  set(SETUP_GCC_DIR ${gcc_dir} PARENT_SCOPE)
  set(SETUP_MINGW_SYSROOT ${sysroot} PARENT_SCOPE)
endfunction()
