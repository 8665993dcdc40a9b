# A product definition: read, checked, and turned into what an image's sources
# and its tests include. Nothing else holds a copy. SETUP_PRODUCT_FILE is the
# default image's; another image names its own (add_setup_image, SetupExe.cmake).
# setup_product(DIR FILE) writes, from the definition in FILE:
#   DIR/generated/product.h      SETUP_PRODUCT_CODE as a UTF-16 literal (C++)
#   DIR/generated/product_rc.h   the version block's values (resources)
#   DIR/generated/setup.ico      the icon
#   DIR/product.json             all values, the definition's and the icon's paths, for
#                                the image and Wine tests, the demo and signing, and
#                                the tree's compiler, linker and resource compiler
# and, when the definition names a SETUP_PINNED_MEDIUM, the build writes
# after the image's link (cmake/medium_table.py):
#   DIR/pinned_medium.json       the pins by file, named in product.json as
#                                pinnedMedium, for the image tests and signing
set(SETUP_DEFAULT_PRODUCT_FILE "${CMAKE_SOURCE_DIR}/resources/product.cmake")
set(SETUP_PRODUCT_FILE "${SETUP_DEFAULT_PRODUCT_FILE}" CACHE FILEPATH
    "The product definition: product code, version block and icon")
get_filename_component(SETUP_PRODUCT_FILE_ABSOLUTE "${SETUP_PRODUCT_FILE}" ABSOLUTE)
# The cache keeps a definition given once with -D for every later configure
# step, even one that names none: say so, and how to leave it, before any
# check can stop the step.
message(STATUS "Product definition: ${SETUP_PRODUCT_FILE_ABSOLUTE}")
if(NOT SETUP_PRODUCT_FILE_ABSOLUTE STREQUAL SETUP_DEFAULT_PRODUCT_FILE)
  get_filename_component(tree_parent "${CMAKE_BINARY_DIR}" DIRECTORY)
  get_filename_component(tree_name "${CMAKE_BINARY_DIR}" NAME)
  if(tree_parent STREQUAL "${CMAKE_SOURCE_DIR}/build")
    set(back "cmake --preset ${tree_name} -USETUP_PRODUCT_FILE")
  else()
    set(back "cmake -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR} -USETUP_PRODUCT_FILE")
  endif()
  message(STATUS "  not the default resources/product.cmake: this tree's cache keeps "
                 "SETUP_PRODUCT_FILE for every later configure step; go back with: ${back}")
endif()
# A release is rebuilt without its setup programs: the pins of its record
# (verify-release.sh) stand in for the tree's own image's SETUP_PINNED_MEDIUM.
set(SETUP_PINNED_LISTING "" CACHE FILEPATH
    "Pin the tree's own image from this listing (pinned_medium.json) instead of its medium")
if(NOT EXISTS "${SETUP_PRODUCT_FILE_ABSOLUTE}" OR IS_DIRECTORY "${SETUP_PRODUCT_FILE_ABSOLUTE}")
  message(FATAL_ERROR "SETUP_PRODUCT_FILE \"${SETUP_PRODUCT_FILE}\" does not exist")
endif()

# The names a product definition may set, each with what a definition that
# leaves it out gets, and the rules of their values: cmake/product_values.py,
# which verify-release.sh's reader of a release record shares. Any other
# SETUP_* name a definition sets is refused: nothing would read it, and a
# typo would be dropped without a word.
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/product_values.py --defaults
                OUTPUT_VARIABLE SETUP_DEFINITION_DEFAULTS OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/cmake/product_values.py)
set(SETUP_DEFINITION_NAMES)
list(LENGTH SETUP_DEFINITION_DEFAULTS _setup_length)
math(EXPR _setup_last "${_setup_length} - 1")
foreach(_setup_index RANGE 0 ${_setup_last} 2)
  list(GET SETUP_DEFINITION_DEFAULTS ${_setup_index} _setup_name)
  list(APPEND SETUP_DEFINITION_NAMES ${_setup_name})
endforeach()

# setup_definition_variables(VAR): in VAR, each variable visible in the
# caller's scope whose name begins with SETUP_ in any case of its letters
# (Setup_Version is a typo too), once for each of its normal and cache
# entries.
macro(setup_definition_variables var)
  get_cmake_property(${var} VARIABLES)
  list(FILTER ${var} INCLUDE REGEX "^[Ss][Ee][Tt][Uu][Pp]_")
endmacro()

# setup_check_names(FILE BEFORE): called where the definition FILE was
# included, with BEFORE the setup_definition_variables from just before and
# each one's value then in _setup_before_value_<name>. A name the definition
# set is one that is new, holds another value, or has one entry more: a
# normal variable that hides a cache one (SETUP_PRODUCT_FILE,
# SETUP_PINNED_LISTING, which are build options, not a definition's). Each
# one that is no definition name is refused with the nearest that is.
function(setup_check_names file before)
  setup_definition_variables(after)
  set(refused "")
  set(names "${after}")
  list(REMOVE_DUPLICATES names)
  foreach(name IN LISTS names)
    if(name IN_LIST SETUP_DEFINITION_NAMES)
      continue()
    endif()
    # Counted by comparison, not by a pattern: a name may hold any character.
    foreach(when before after)
      set(entries_${when} 0)
      foreach(other IN LISTS ${when})
        if(other STREQUAL name)
          math(EXPR entries_${when} "${entries_${when}} + 1")
        endif()
      endforeach()
    endforeach()
    if(entries_before EQUAL 0 OR NOT entries_after EQUAL entries_before
       OR NOT "${${name}}" STREQUAL "${_setup_before_value_${name}}")
      execute_process(
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/nearest_name.py ${name}
                ${SETUP_DEFINITION_NAMES}
        OUTPUT_VARIABLE nearest OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      string(APPEND refused "${name} in ${file} is not a name of a product definition; "
                            "did you mean ${nearest}?\n")
    endif()
  endforeach()
  if(refused)
    string(STRIP "${refused}" refused)
    message(FATAL_ERROR "${refused}")
  endif()
endfunction()

# setup_write_generated(FILE TEXT): FILE holds TEXT, rewritten only when it
# changes. TEXT goes in whole through one @...@ reference, which file(CONFIGURE)
# does not read again: a value holding "@NAME@" or "#cmakedefine" stays as
# it is.
function(setup_write_generated file text)
  file(CONFIGURE OUTPUT "${file}" CONTENT "@text@" @ONLY)
endfunction()

# setup_pin_product(VAR DEFINITION DIR): for a definition whose
# SETUP_PINNED_MEDIUM (in the caller's scope) names a folder, in VAR the
# listing's path, DIR/pinned_medium.json, and in the caller's scope
# SETUP_PINNED_MEDIUM_FOLDER (the folder), SETUP_PINNED_SOURCE (where the pins
# come from: --medium FOLDER, or --listing FILE for SETUP_PINNED_LISTING),
# SETUP_PINNED_CONTEXT (what a refusal names) and SETUP_PINNED_INPUTS (what
# the pins are made of); otherwise VAR is empty and no listing of an earlier
# build is left in DIR. The image is pinned after its link (setup_pin_image,
# cmake/medium_table.py), which reads its rows from the image itself; the
# link depends on every file of the folder and on each folder on the way to
# one, whose time changes when an entry is added or removed, and a folder
# added or removed configures the tree again, so that an image never carries
# the pins of files that are no longer there.
function(setup_pin_product var definition dir)
  set(listing "${dir}/pinned_medium.json")
  # A tree made before pinned when it was configured, into a header.
  file(REMOVE "${dir}/generated/pinned_medium.h")
  if(SETUP_PINNED_MEDIUM STREQUAL "")
    if(NOT SETUP_PINNED_LISTING STREQUAL "" AND dir STREQUAL CMAKE_BINARY_DIR)
      message(FATAL_ERROR "SETUP_PINNED_LISTING is \"${SETUP_PINNED_LISTING}\", but "
                          "${definition} names no SETUP_PINNED_MEDIUM: its image is not pinned")
    endif()
    file(REMOVE "${listing}")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(definition_dir "${definition}" DIRECTORY)
  get_filename_component(folder "${SETUP_PINNED_MEDIUM}" ABSOLUTE BASE_DIR "${definition_dir}")
  if(NOT SETUP_PINNED_LISTING STREQUAL "" AND dir STREQUAL CMAKE_BINARY_DIR)
    get_filename_component(from "${SETUP_PINNED_LISTING}" ABSOLUTE)
    message(STATUS "Pinned from the listing ${from}, not from ${folder}")
    set(SETUP_PINNED_MEDIUM_FOLDER "" PARENT_SCOPE)
    set(SETUP_PINNED_SOURCE --listing "${from}" PARENT_SCOPE)
    set(SETUP_PINNED_CONTEXT "SETUP_PINNED_LISTING \"${SETUP_PINNED_LISTING}\"" PARENT_SCOPE)
    set(SETUP_PINNED_INPUTS "${from}" PARENT_SCOPE)
    set(${var} "${listing}" PARENT_SCOPE)
    return()
  endif()
  set(inputs)
  if(IS_DIRECTORY "${folder}")
    # A removed file configures the tree again (its folder's time changed)
    # before the link would look for it.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${folder}/*")
    set(configure_inputs "${folder}")
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${entry}")
        list(APPEND configure_inputs "${entry}")
      endif()
    endforeach()
    list(APPEND inputs "${folder}" ${entries})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${configure_inputs})
  endif()
  message(STATUS "Pinned medium: ${folder}, for ${dir}")
  set(SETUP_PINNED_MEDIUM_FOLDER "${folder}" PARENT_SCOPE)
  set(SETUP_PINNED_SOURCE --medium "${folder}" PARENT_SCOPE)
  set(SETUP_PINNED_CONTEXT "SETUP_PINNED_MEDIUM in ${definition} is \"${SETUP_PINNED_MEDIUM}\""
      PARENT_SCOPE)
  set(SETUP_PINNED_INPUTS ${inputs} PARENT_SCOPE)
  set(${var} "${listing}" PARENT_SCOPE)
endfunction()

# setup_product(DIR FILE): the files above for the definition in FILE. The
# definition is read in the function's scope: one image's values never
# reach another's.
function(setup_product dir product_file)
  get_filename_component(definition "${product_file}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${definition}")
  # What a definition leaves out is the launcher's own identity, as it was
  # before these values could be chosen.
  foreach(_setup_index RANGE 0 ${_setup_last} 2)
    list(GET SETUP_DEFINITION_DEFAULTS ${_setup_index} _setup_name)
    math(EXPR _setup_value_index "${_setup_index} + 1")
    list(GET SETUP_DEFINITION_DEFAULTS ${_setup_value_index} _setup_value)
    if(_setup_value STREQUAL "<unset>")
      unset(${_setup_name})
    else()
      set(${_setup_name} "${_setup_value}")
    endif()
  endforeach()
  setup_definition_variables(_setup_before)
  foreach(_setup_name IN LISTS _setup_before)
    set("_setup_before_value_${_setup_name}" "${${_setup_name}}")
  endforeach()
  include("${definition}")
  setup_check_names("${definition}" "${_setup_before}")

  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/product_values.py --check
            "${definition}" SETUP_PRODUCT_CODE "${SETUP_PRODUCT_CODE}"
            SETUP_LEGAL_COPYRIGHT "${SETUP_LEGAL_COPYRIGHT}" SETUP_PRODUCT_NAME "${SETUP_PRODUCT_NAME}"
            SETUP_FILE_DESCRIPTION "${SETUP_FILE_DESCRIPTION}"
            SETUP_COMPANY_NAME "${SETUP_COMPANY_NAME}" SETUP_VERSION "${SETUP_VERSION}"
            SETUP_PASS_EXIT_CODE "${SETUP_PASS_EXIT_CODE}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    string(STRIP "${error}" error)
    message(FATAL_ERROR "${error}")
  endif()
  set(SETUP_PRODUCT_PASS_EXIT_CODE ${SETUP_PASS_EXIT_CODE} PARENT_SCOPE)
  set(pass_exit_code "")
  if(SETUP_PASS_EXIT_CODE)
    set(pass_exit_code "yes")
  endif()

  # The version block's form since the first release: "1, 0, 0, 1".
  string(REPLACE "." ", " version_text "${SETUP_VERSION}")

  # The icon is made here, not by the build: every image's resources are one
  # source file, whose dependencies cannot differ between the images.
  get_filename_component(definition_dir "${definition}" DIRECTORY)
  get_filename_component(icon_source "${SETUP_ICON}" ABSOLUTE BASE_DIR "${definition_dir}")
  set(icon "${dir}/generated/setup.ico")
  file(MAKE_DIRECTORY "${dir}/generated")
  # A tree made before kept its icon in the build folder itself, where the
  # resource compilers would find it before each image's own.
  file(REMOVE "${CMAKE_BINARY_DIR}/setup.ico")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/resources/make_icon.py ${icon_source}
            ${icon}.new
    RESULT_VARIABLE icon_status ERROR_VARIABLE icon_error OUTPUT_QUIET)
  if(NOT icon_status EQUAL 0)
    string(STRIP "${icon_error}" icon_error)
    message(FATAL_ERROR "SETUP_ICON in ${definition} is \"${SETUP_ICON}\": ${icon_error}")
  endif()
  file(COPY_FILE "${icon}.new" "${icon}" ONLY_IF_DIFFERENT)
  file(REMOVE "${icon}.new")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${icon_source}" "${CMAKE_SOURCE_DIR}/resources/make_icon.py")

  setup_write_generated(${dir}/generated/product.h
"// Made by the build from ${product_file}; change that file, not this one.
#pragma once

// The product code of the uninstall registration.
#define SETUP_PRODUCT_CODE u\"${SETUP_PRODUCT_CODE}\"
")
  if(SETUP_COMPANY_NAME STREQUAL "")
    set(company "// No SETUP_COMPANY_NAME: the version block has no CompanyName.")
  else()
    set(company "#define SETUP_COMPANY_NAME \"${SETUP_COMPANY_NAME}\"")
  endif()
  setup_write_generated(${dir}/generated/product_rc.h
"// Made by the build from the product definition; change that, not this file.
${company}
#define SETUP_FILE_DESCRIPTION \"${SETUP_FILE_DESCRIPTION}\"
#define SETUP_LEGAL_COPYRIGHT \"${SETUP_LEGAL_COPYRIGHT}\"
#define SETUP_PRODUCT_NAME \"${SETUP_PRODUCT_NAME}\"
#define SETUP_VERSION_NUMBERS ${version_text}
#define SETUP_VERSION_TEXT \"${version_text}\"
")
  setup_pin_product(pinned_listing "${definition}" "${dir}")
  set(SETUP_PRODUCT_PINNED ${pinned_listing} PARENT_SCOPE)
  if(pinned_listing)
    set(pinned_folder "${SETUP_PINNED_MEDIUM_FOLDER}")
    foreach(name SOURCE CONTEXT INPUTS)
      set(SETUP_PINNED_${name} "${SETUP_PINNED_${name}}" PARENT_SCOPE)
    endforeach()
  else()
    set(pinned_folder "")
  endif()

  # The compiler, linker and resource compiler this tree builds with, as the
  # toolchain file picked them, each with the first line of its --version
  # (empty when it answers none): the release record names what the image
  # was built with (sign.sh).
  set(tools "{}")
  foreach(tool compiler CMAKE_CXX_COMPILER linker CMAKE_LINKER resourceCompiler
          CMAKE_RC_COMPILER)
    if(tool MATCHES "^CMAKE_")
      if(NOT ${tool})
        continue()
      endif()
      execute_process(COMMAND ${${tool}} --version OUTPUT_VARIABLE tool_version ERROR_QUIET
                      RESULT_VARIABLE tool_status)
      string(REGEX MATCH "^[^\n]+" tool_version "${tool_version}")
      string(STRIP "${tool_version}" tool_version)
      # A tool that answers no --version (llvm-rc) is named without one.
      if(NOT tool_status EQUAL 0)
        set(tool_version "")
      endif()
      # JSON strings: a backslash or a quotation mark escaped.
      foreach(text tool_path tool_version)
        if(text STREQUAL "tool_path")
          set(${text} "${${tool}}")
        endif()
        string(REPLACE "\\" "\\\\" ${text} "${${text}}")
        string(REPLACE "\"" "\\\"" ${text} "${${text}}")
      endforeach()
      string(JSON tools SET "${tools}" ${role} "{}")
      string(JSON tools SET "${tools}" ${role} path "\"${tool_path}\"")
      string(JSON tools SET "${tools}" ${role} version "\"${tool_version}\"")
    else()
      set(role ${tool})
    endif()
  endforeach()

  # Written by Python, which quotes whatever a path may hold. An empty value
  # (no company name, no pinned medium) leaves its key out, as the version
  # block does.
  execute_process(
    COMMAND ${Python3_EXECUTABLE} -c
            "import json, sys; args = sys.argv[2:]; open(sys.argv[1], 'w', encoding='utf-8').write(json.dumps({k: json.loads(v) if k == 'tools' else v for k, v in zip(args[::2], args[1::2]) if v}, ensure_ascii=False) + '\\n')"
            ${dir}/product.json.new
            productCode "${SETUP_PRODUCT_CODE}" legalCopyright "${SETUP_LEGAL_COPYRIGHT}"
            productName "${SETUP_PRODUCT_NAME}" fileDescription "${SETUP_FILE_DESCRIPTION}"
            version "${SETUP_VERSION}" companyName "${SETUP_COMPANY_NAME}"
            icon "${icon}" productFile "${definition}"
            iconSource "${icon_source}" pinnedMedium "${pinned_listing}"
            pinnedMediumFolder "${pinned_folder}" passExitCode "${pass_exit_code}"
            tools "${tools}"
    COMMAND_ERROR_IS_FATAL ANY)
  file(COPY_FILE ${dir}/product.json.new ${dir}/product.json ONLY_IF_DIFFERENT)
  file(REMOVE ${dir}/product.json.new)
endfunction()
