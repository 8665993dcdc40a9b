# Setup.exe: 32-bit, GUI subsystem, no C runtime, importing only KERNEL32 and
# ADVAPI32, and starting on Windows XP (5.1).
#
# Three compilers build it from the same sources: clang with lld in MinGW
# mode (the release image), GCC with GNU ld, and clang-cl or cl.exe through
# CMake's MSVC branch. add_no_crt_executable() gives an image the flags and
# the entry point; Setup.exe, the benchmark's empty program and the
# stack-probe harness are all made by it. Nothing is linked that a target
# does not name: the toolchain files leave CMake's list of Windows libraries
# for every program empty.

if(MSVC)
  set(SETUP_COMPILE_OPTIONS
      /O1
      # The MinGW builds' i686: no SSE2, which cl.exe would assume.
      /arch:IA32
      /GR-
      /EHs-c-
      # Stack cookies in every function with a buffer.
      /GS
      /Gy
      /Gw
      # No thread-safe statics: their guard calls into the C runtime.
      /Zc:threadSafeInit-
      # No default-library directives in the objects: nothing is linked by
      # name but what is listed here.
      /Zl)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang-cl's /O1 is -Os; -Oz also picks the shorter instruction forms. The
    # build path must not end up in the image either.
    list(APPEND SETUP_COMPILE_OPTIONS /clang:-Oz
         /clang:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
  endif()
  set(SETUP_LINK_OPTIONS
      /NODEFAULTLIB
      # The subsystem and OS versions that XP's loader takes.
      /SUBSYSTEM:WINDOWS,5.01
      /DYNAMICBASE
      /NXCOMPAT
      /TSAWARE
      /OPT:REF
      /OPT:ICF
      # The manifest is a resource of Setup.rc; no linker-made one beside it.
      /MANIFEST:NO
      /INCREMENTAL:NO
      # No exception handler at all: without a load configuration lld-link
      # then declares the image free of them (no SEH), so that the loader
      # refuses any handler an overrun plants.
      /SAFESEH)
  # No time stamp, so that two builds are byte-identical. link.exe has no
  # /timestamp; its /Brepro puts a hash there instead.
  if(CMAKE_LINKER MATCHES "lld-link")
    list(APPEND SETUP_LINK_OPTIONS /timestamp:0)
  else()
    list(APPEND SETUP_LINK_OPTIONS /Brepro)
  endif()
  set(SETUP_MAP_OPTION /MAP:)
else()
  set(SETUP_COMPILE_OPTIONS
      -Oz
      -fno-exceptions
      -fno-rtti
      -fno-asynchronous-unwind-tables
      -fno-unwind-tables
      # Stack cookies in every function with a buffer or an address-taken local.
      -fstack-protector-strong
      -fno-threadsafe-statics
      -ffunction-sections
      -fdata-sections
      -fno-ident
      -fomit-frame-pointer
      # No build path may end up in the image.
      -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
  # Windows guarantees a 4-byte aligned stack on x86; wider alignment of data
  # and stack only adds padding and realignment code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND SETUP_COMPILE_OPTIONS -malign-data=abi -mpreferred-stack-boundary=2)
  else()
    list(APPEND SETUP_COMPILE_OPTIONS -mstack-alignment=4)
  endif()
  set(SETUP_LINK_OPTIONS
      -nostdlib
      -nostartfiles
      -Wl,--subsystem,windows:5.1
      -Wl,--major-os-version,5
      -Wl,--minor-os-version,1
      -Wl,--dynamicbase
      -Wl,--nxcompat
      -Wl,--tsaware
      # No exception handler: the loader refuses any that an overrun plants.
      -Wl,--no-seh
      -Wl,--gc-sections
      -Wl,--no-insert-timestamp
      -s)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(SETUP_MAP_OPTION -Wl,-Map,)
  else()
    # lld's MinGW map lists neither import libraries nor archives; its COFF
    # linker writes the map that link.exe and the MSVC branch write.
    set(SETUP_MAP_OPTION -Wl,--Xlink=-map:)
  endif()
endif()

# setup_import_library(VAR DLL DEF): in VAR, an import library of DLL that
# holds exactly what the .def file DEF names, made by SETUP_DLLTOOL (the
# toolchain file's). With MinGW-w64's libraries lld keeps a jump thunk in
# .text for every function, and the MSVC branch has no others here. Without
# SETUP_DLLTOOL the toolchain's library of the DLL serves: GNU ld keeps no
# thunks, and Visual Studio has its SDK's. Made when the project is
# configured; a change of DEF configures it again. A fourth argument puts
# the library into a subfolder of that name, beside another of the same DLL.
function(setup_import_library var dll def)
  if(NOT SETUP_DLLTOOL)
    set(${var} ${dll} PARENT_SCOPE)
    return()
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/imports)
  if(ARGC GREATER 3)
    string(APPEND folder /${ARGV3})
  endif()
  set(library ${folder}/${CMAKE_IMPORT_LIBRARY_PREFIX}${dll}${CMAKE_IMPORT_LIBRARY_SUFFIX})
  file(MAKE_DIRECTORY ${folder})
  # -k: the functions are stdcall; the DLL names them without "@N".
  execute_process(COMMAND ${SETUP_DLLTOOL} -m i386 -k -d ${def} -l ${library}.new
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot make the import library of ${dll} from ${def}: ${error}")
  endif()
  # Replaced only when it changes: a configure step alone relinks nothing.
  file(COPY_FILE ${library}.new ${library} ONLY_IF_DIFFERENT)
  file(REMOVE ${library}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  set(${var} ${library} PARENT_SCOPE)
endfunction()

setup_import_library(SETUP_KERNEL32 kernel32 ${CMAKE_SOURCE_DIR}/os/kernel32.def)
setup_import_library(SETUP_ADVAPI32 advapi32 ${CMAKE_SOURCE_DIR}/os/advapi32.def)
# What only a pinned image calls besides: linked into no other image.
setup_import_library(SETUP_KERNEL32_PINNED kernel32 ${CMAKE_SOURCE_DIR}/os/kernel32_pinned.def
                     pinned)
setup_import_library(SETUP_ADVAPI32_PINNED advapi32 ${CMAKE_SOURCE_DIR}/os/advapi32_pinned.def
                     pinned)
# What only an image that passes the setup program's exit code on calls.
setup_import_library(SETUP_KERNEL32_EXIT_CODE kernel32 ${CMAKE_SOURCE_DIR}/os/kernel32_exit_code.def
                     exit-code)

# What stands in for the C runtime (runtime/): the entry point, memset and
# memcpy, the stack guard and its check, and the stack probe for frames over
# a page (the launcher's buffers need it): libgcc's in the MinGW builds, the
# launcher's own in the MSVC one.
set(SETUP_RUNTIME_SOURCES ${CMAKE_SOURCE_DIR}/runtime/memory.cpp
                          ${CMAKE_SOURCE_DIR}/runtime/exe_main.cpp
                          ${CMAKE_SOURCE_DIR}/runtime/stack_guard.cpp)
if(MSVC)
  list(APPEND SETUP_RUNTIME_SOURCES ${CMAKE_SOURCE_DIR}/runtime/stack_probe.cpp)
  set(SETUP_RUNTIME_LIBRARIES)
else()
  set(SETUP_RUNTIME_LIBRARIES gcc)
endif()

# add_no_crt_executable(TARGET ENTRY SOURCE...): a GUI image that starts at
# the C function ENTRY and links nothing by itself; the caller names the
# import libraries.
function(add_no_crt_executable target entry)
  add_executable(${target} ${ARGN})
  if(MSVC)
    # CMake then names the GUI subsystem, not the console, and no runtime.
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON MSVC_RUNTIME_LIBRARY "")
  endif()
  target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0501
                                               UNICODE _UNICODE)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SETUP_COMPILE_OPTIONS}>)
  if(MSVC)
    target_link_options(${target} PRIVATE ${SETUP_LINK_OPTIONS} /ENTRY:${entry})
  else()
    # The C name as the linker sees it on x86: with its underscore.
    target_link_options(${target} PRIVATE ${SETUP_LINK_OPTIONS} -Wl,--entry,_${entry})
  endif()
endfunction()

enable_language(RC)
# add_setup_image(TARGET DIR PRODUCT_FILE): Setup.exe for the product
# definition in PRODUCT_FILE, as DIR/Setup.exe, with what its tests read
# beside it: product.json, the link map (Setup.map) and the definition's
# generated headers and icon (setup_product in Product.cmake); a pinned
# image (SETUP_PINNED_MEDIUM in the definition) with its pins too.
function(add_setup_image target dir product_file)
  setup_product("${dir}" "${product_file}")
  # The images share Setup.rc, and a source file has one list of
  # dependencies: each image's generated files are on it.
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/resources/Setup.rc APPEND PROPERTY OBJECT_DEPENDS
               ${dir}/generated/setup.ico ${CMAKE_SOURCE_DIR}/resources/Setup.manifest
               ${dir}/generated/product_rc.h)
  add_no_crt_executable(${target} SetupEntry ${LAUNCHER_SOURCES} os/os_win32.cpp
                        ${SETUP_RUNTIME_SOURCES} resources/Setup.rc)
  # One translation unit: the optimiser sees across files and inlines the thin
  # wrappers, which is most of what link-time optimisation would give.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME Setup RUNTIME_OUTPUT_DIRECTORY ${dir}
                                             UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  # DIR holds this image's generated/product.h and product_rc.h, and
  # DIR/generated its setup.ico. No icon lies in the build folder itself: the
  # resource compilers look in their working directory first, which would
  # give every image the default image's icon.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources
                                               ${dir} ${dir}/generated)
  # What was linked from where, for the image tests.
  target_link_options(${target} PRIVATE ${SETUP_MAP_OPTION}${dir}/Setup.map)
  target_link_libraries(${target} PRIVATE ${SETUP_KERNEL32} ${SETUP_ADVAPI32}
                                          ${SETUP_RUNTIME_LIBRARIES})
  # The medium table (launcher/medium_table.h) is read by no code of an
  # unpinned image: every linker is told to keep it by its symbol (and to
  # fail without it).
  if(MSVC)
    target_link_options(${target} PRIVATE /INCLUDE:_setup_medium_table)
  else()
    target_link_options(${target} PRIVATE -Wl,--require-defined=_setup_medium_table)
  endif()
  # A definition with SETUP_PINNED_MEDIUM: pinned after the link. Its listing
  # in SETUP_PINNED_LISTING, for the image tests.
  if(SETUP_PRODUCT_PINNED)
    setup_pin_image(${target} ${dir} "${SETUP_PRODUCT_PINNED}")
    set_target_properties(${target} PROPERTIES SETUP_PINNED_LISTING ${SETUP_PRODUCT_PINNED})
  else()
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/${LAUNCHER_UNPINNED})
  endif()
  # SETUP_PASS_EXIT_CODE ON: the launcher exits with the setup program's code.
  if(SETUP_PRODUCT_PASS_EXIT_CODE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/launcher/setup_wait_exit_code.cpp)
    target_compile_definitions(${target} PRIVATE SETUP_PASS_EXIT_CODE)
    target_link_libraries(${target} PRIVATE ${SETUP_KERNEL32_EXIT_CODE})
    set_target_properties(${target} PROPERTIES SETUP_PASS_EXIT_CODE ON)
  else()
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/${LAUNCHER_OWN_EXIT_CODE})
  endif()
  # What a harness needs of the image, from the image's own table: DIR/
  # setup_image.json (its path, product values and rows); the tree's own
  # image also writes the tree's media_layout.txt, its rows one a line.
  set(rows_file)
  if(dir STREQUAL CMAKE_BINARY_DIR)
    set(rows_file --rows ${SETUP_MEDIA_ROWS_FILE})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${Python3_EXECUTABLE} -B -I ${CMAKE_SOURCE_DIR}/cmake/medium_table.py
                             describe $<TARGET_FILE:${target}> ${dir}/setup_image.json
                             --product ${dir}/product.json ${rows_file}
                     VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/medium_table.py)
  # lld and lld-link leave the PE checksum 0 (GNU ld writes it); the unsigned
  # image carries the true one, which signing and unsigning recompute. Last:
  # the pins are part of what it sums.
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/pe_checksum.py
                             $<TARGET_FILE:${target}>
                     VERBATIM)
endfunction()

# setup_pin_image(TARGET DIR LISTING): makes the image TARGET a pinned one:
# the check (launcher/pinning.cpp), its table with zeroed pin slots, and the
# seam's file and hash calls compiled in (SETUP_PINNED), the import libraries
# of the calls that only it makes; and, after the link, its pins written into
# the table by cmake/medium_table.py from what setup_pin_product found
# (SETUP_PINNED_SOURCE, _CONTEXT, _INPUTS in the caller's scope), with their
# listing as LISTING.
function(setup_pin_image target dir listing)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/launcher/pinning.cpp)
  # The headers give SHA-256 from XP SP3 on, where the provider has it.
  target_compile_definitions(${target} PRIVATE SETUP_PINNED NTDDI_VERSION=0x05010300)
  target_link_libraries(${target} PRIVATE ${SETUP_KERNEL32_PINNED} ${SETUP_ADVAPI32_PINNED})
  set(form "a folder laid out as the medium, relative to the definition or absolute, with "
           "<row>/Install_CD/Setup.exe and that row's setup.iss and update.iss for each row "
           "the image may start, such as \"medium\" holding Win7/Install_CD/Setup.exe")
  string(JOIN "" form ${form})
  set(must)
  if(SETUP_PINNED_SOURCE MATCHES "^--medium")
    set(must --form "${form}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${Python3_EXECUTABLE} -B -I ${CMAKE_SOURCE_DIR}/cmake/medium_table.py
                             pin $<TARGET_FILE:${target}> ${listing} ${SETUP_PINNED_SOURCE}
                             --context ${SETUP_PINNED_CONTEXT} ${must}
                     VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SETUP_PINNED_INPUTS})
endfunction()
