# The medium's rows, for what is not C++, as the build reads them from the
# compiled table after the link (cmake/medium_table.py):
#   media_layout.txt                 one folder a line, in the table's order
#                                    (written from the tree's own image, or on
#                                    the host from host_tests; tests/e2e:
#                                    make_medium's tests, the Wine harness)
#   generated/media_rows_file.h      that file's path, for the host test that
#                                    proves it equals the compiled table
set(SETUP_MEDIA_ROWS_FILE ${CMAKE_BINARY_DIR}/media_layout.txt)
setup_write_generated(${CMAKE_BINARY_DIR}/generated/media_rows_file.h
"// Made by the build (cmake/MediaRows.cmake).
#pragma once

#define SETUP_MEDIA_ROWS_FILE \"${SETUP_MEDIA_ROWS_FILE}\"
")
