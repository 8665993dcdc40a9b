# Setup.exe: 32-bit, GUI subsystem, no C runtime, importing only KERNEL32 and
# ADVAPI32, and starting on Windows XP (5.1).

# Windows' own libraries only, and only those named below.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

set(SETUP_COMPILE_OPTIONS
    -Oz
    -fno-exceptions
    -fno-rtti
    -fno-asynchronous-unwind-tables
    -fno-unwind-tables
    -fno-stack-protector
    -fno-threadsafe-statics
    -ffunction-sections
    -fdata-sections
    -fno-ident
    # Windows guarantees a 4-byte aligned stack on x86; wider alignment of
    # data and stack only adds padding and realignment code.
    -malign-data=abi
    -mpreferred-stack-boundary=2
    -fomit-frame-pointer
    # No build path may end up in the image.
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)

set(SETUP_LINK_OPTIONS
    -nostdlib
    -nostartfiles
    -Wl,--entry,_SetupEntry
    -Wl,--subsystem,windows:5.1
    -Wl,--major-os-version,5
    -Wl,--minor-os-version,1
    -Wl,--dynamicbase
    -Wl,--nxcompat
    -Wl,--tsaware
    -Wl,--gc-sections
    -Wl,--no-insert-timestamp
    -s)

enable_language(RC)
add_custom_command(
  OUTPUT ${SETUP_ICON_FILE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/resources/make_icon.py ${SETUP_ICON_SOURCE}
          ${SETUP_ICON_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_icon.py ${SETUP_ICON_SOURCE}
  COMMENT "Making the icon")
set_source_files_properties(resources/Setup.rc PROPERTIES OBJECT_DEPENDS
  "${SETUP_ICON_FILE};${CMAKE_SOURCE_DIR}/resources/Setup.manifest;${SETUP_GENERATED_DIR}/product_rc.h")

add_executable(Setup ${LAUNCHER_SOURCES} os/os_win32.cpp launcher/exe_main.cpp resources/Setup.rc)
# One translation unit: the optimiser sees across files and inlines the thin
# wrappers, which is most of what link-time optimisation would give.
set_target_properties(Setup PROPERTIES OUTPUT_NAME Setup UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
target_include_directories(Setup PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources
                                         ${CMAKE_BINARY_DIR})
target_compile_definitions(Setup PRIVATE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0501
                                         UNICODE _UNICODE)
target_compile_options(Setup PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SETUP_COMPILE_OPTIONS}>)
target_link_options(Setup PRIVATE ${SETUP_LINK_OPTIONS}
                    # What was linked from where, for the image tests.
                    -Wl,-Map,${CMAKE_BINARY_DIR}/Setup.map)
# libgcc brings the stack probe that the 32 KB version buffer needs.
target_link_libraries(Setup PRIVATE kernel32 advapi32 gcc)
