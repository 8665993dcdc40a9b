# The product definition: read from SETUP_PRODUCT_FILE, checked, and turned
# into what the sources and the tests include. Nothing else holds a copy.
#   generated/product.h      SETUP_PRODUCT_CODE as a UTF-16 literal (C++)
#   generated/product_rc.h   SETUP_LEGAL_COPYRIGHT as a string (resources)
#   product.json             all values, the definition's and the icon's paths, for
#                            the image and Wine tests, the demo and signing
set(SETUP_PRODUCT_FILE "${CMAKE_SOURCE_DIR}/resources/product.cmake" CACHE FILEPATH
    "The product definition: product code, copyright and icon")
get_filename_component(SETUP_PRODUCT_FILE_ABSOLUTE "${SETUP_PRODUCT_FILE}" ABSOLUTE)
if(NOT EXISTS "${SETUP_PRODUCT_FILE_ABSOLUTE}")
  message(FATAL_ERROR "SETUP_PRODUCT_FILE \"${SETUP_PRODUCT_FILE}\" does not exist")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SETUP_PRODUCT_FILE_ABSOLUTE}")
unset(SETUP_PRODUCT_CODE)
unset(SETUP_LEGAL_COPYRIGHT)
unset(SETUP_ICON)
include("${SETUP_PRODUCT_FILE_ABSOLUTE}")

set(hex "[0-9A-Fa-f]")
string(REPEAT "${hex}" 4 hex4)
string(REPEAT "${hex}" 8 hex8)
string(REPEAT "${hex}" 12 hex12)
if(NOT SETUP_PRODUCT_CODE MATCHES "^{${hex8}-${hex4}-${hex4}-${hex4}-${hex12}}$")
  message(FATAL_ERROR
    "SETUP_PRODUCT_CODE in ${SETUP_PRODUCT_FILE_ABSOLUTE} is \"${SETUP_PRODUCT_CODE}\": "
    "a product code is a brace-enclosed GUID, 38 characters, such as "
    "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}")
endif()

# Printable ASCII without the characters that a resource string would read
# as escapes: the version block must say exactly what was asked for.
string(LENGTH "${SETUP_LEGAL_COPYRIGHT}" copyright_length)
if(copyright_length EQUAL 0 OR copyright_length GREATER 200
   OR NOT SETUP_LEGAL_COPYRIGHT MATCHES "^[ -~]+$" OR SETUP_LEGAL_COPYRIGHT MATCHES "[\"\\\\]")
  message(FATAL_ERROR
    "SETUP_LEGAL_COPYRIGHT in ${SETUP_PRODUCT_FILE_ABSOLUTE} is \"${SETUP_LEGAL_COPYRIGHT}\": "
    "it must be 1 to 200 characters of printable ASCII without a quotation mark or a "
    "backslash, such as \"Copyright (C) 2026 Example Ltd\"")
endif()

get_filename_component(product_dir "${SETUP_PRODUCT_FILE_ABSOLUTE}" DIRECTORY)
get_filename_component(SETUP_ICON_SOURCE "${SETUP_ICON}" ABSOLUTE BASE_DIR "${product_dir}")
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/resources/make_icon.py --check
          ${SETUP_ICON_SOURCE}
  RESULT_VARIABLE icon_status ERROR_VARIABLE icon_error OUTPUT_QUIET)
if(NOT icon_status EQUAL 0)
  string(STRIP "${icon_error}" icon_error)
  message(FATAL_ERROR "SETUP_ICON in ${SETUP_PRODUCT_FILE_ABSOLUTE} is \"${SETUP_ICON}\": "
                      "${icon_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SETUP_ICON_SOURCE}")

set(SETUP_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${SETUP_GENERATED_DIR}/product.h @ONLY CONTENT
"// Made by the build from ${SETUP_PRODUCT_FILE}; change that file, not this one.
#pragma once

// The product code of the uninstall registration.
#define SETUP_PRODUCT_CODE u\"${SETUP_PRODUCT_CODE}\"
")
file(CONFIGURE OUTPUT ${SETUP_GENERATED_DIR}/product_rc.h @ONLY CONTENT
"// Made by the build from the product definition; change that, not this file.
#define SETUP_LEGAL_COPYRIGHT \"${SETUP_LEGAL_COPYRIGHT}\"
")
set(SETUP_ICON_FILE ${CMAKE_BINARY_DIR}/setup.ico)
# Written by Python, which quotes whatever a path may hold.
execute_process(
  COMMAND ${Python3_EXECUTABLE} -c
          "import json, sys; args = sys.argv[2:]; open(sys.argv[1], 'w', encoding='utf-8').write(json.dumps(dict(zip(args[::2], args[1::2])), ensure_ascii=False) + '\\n')"
          ${CMAKE_BINARY_DIR}/product.json.new
          productCode "${SETUP_PRODUCT_CODE}" legalCopyright "${SETUP_LEGAL_COPYRIGHT}"
          icon "${SETUP_ICON_FILE}" productFile "${SETUP_PRODUCT_FILE_ABSOLUTE}"
          iconSource "${SETUP_ICON_SOURCE}"
  COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${CMAKE_BINARY_DIR}/product.json.new ${CMAKE_BINARY_DIR}/product.json ONLY_IF_DIFFERENT)
file(REMOVE ${CMAKE_BINARY_DIR}/product.json.new)
