# Setup.exe: 32-bit, GUI subsystem, no C runtime, importing only KERNEL32 and
# ADVAPI32, and starting on Windows XP (5.1).

# Windows' own libraries only, and only those named below.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

set(SETUP_COMPILE_OPTIONS
    -Os
    -fno-exceptions
    -fno-rtti
    -fno-asynchronous-unwind-tables
    -fno-unwind-tables
    -fno-stack-protector
    -fno-threadsafe-statics
    -ffunction-sections
    -fdata-sections
    -fno-ident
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

add_executable(Setup ${LAUNCHER_SOURCES} os/os_win32.cpp launcher/exe_main.cpp)
set_target_properties(Setup PROPERTIES OUTPUT_NAME Setup)
target_include_directories(Setup PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(Setup PRIVATE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0501
                                         UNICODE _UNICODE)
target_compile_options(Setup PRIVATE ${SETUP_COMPILE_OPTIONS})
target_link_options(Setup PRIVATE ${SETUP_LINK_OPTIONS})
# libgcc brings the stack probe that the 32 KB version buffer needs.
target_link_libraries(Setup PRIVATE kernel32 advapi32 gcc)
