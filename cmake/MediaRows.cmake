# The medium's rows, from the MediaLayout table, for what is not C++:
#   media_layout.txt                 one folder a line, in the table's order
#                                    (tests/e2e: make_medium.sh's tests, the
#                                    Wine harness's media)
#   generated/media_rows_file.h      that file's path, for the host test that
#                                    proves it equals the compiled table
# make_medium.sh needs neither: it reads the rows from the launcher it places.
set(SETUP_MEDIA_ROWS_FILE ${CMAKE_BINARY_DIR}/media_layout.txt)
set(media_layout_h ${CMAKE_SOURCE_DIR}/launcher/media_layout.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${media_layout_h})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/media_rows.py ${media_layout_h}
          ${SETUP_MEDIA_ROWS_FILE}.new
  RESULT_VARIABLE rows_status ERROR_VARIABLE rows_error)
if(NOT rows_status EQUAL 0)
  message(FATAL_ERROR "the medium's rows cannot be read: ${rows_error}")
endif()
file(COPY_FILE ${SETUP_MEDIA_ROWS_FILE}.new ${SETUP_MEDIA_ROWS_FILE} ONLY_IF_DIFFERENT)
file(REMOVE ${SETUP_MEDIA_ROWS_FILE}.new)
setup_write_generated(${CMAKE_BINARY_DIR}/generated/media_rows_file.h
"// Made by the build (cmake/MediaRows.cmake).
#pragma once

#define SETUP_MEDIA_ROWS_FILE \"${SETUP_MEDIA_ROWS_FILE}\"
")
