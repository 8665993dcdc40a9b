# The release tree's pinned test image (SetupPinned): the default product,
# pinned to the medium that tree lays out from the tools' StandIn.exe
# (tests/product/PinnedMedium.cmake), whose folder it names in
# SETUP_TEST_PINNED_MEDIUM before it reads this file.
if(NOT SETUP_TEST_PINNED_MEDIUM)
  message(FATAL_ERROR
    "tests/product/pinned_product.cmake pins the medium that the release tree lays out "
    "(SETUP_TEST_PINNED_MEDIUM, tests/product/PinnedMedium.cmake): it is the SetupPinned "
    "image's definition, not one for a tree of its own")
endif()
# The default's values, read from it, so that the two cannot drift apart.
include("${CMAKE_CURRENT_LIST_DIR}/../../resources/product.cmake")
# Its icon is named relative to that file; the build reads it relative to this one.
get_filename_component(SETUP_ICON "${SETUP_ICON}" ABSOLUTE
                       BASE_DIR "${CMAKE_CURRENT_LIST_DIR}/../../resources")
set(SETUP_PINNED_MEDIUM "${SETUP_TEST_PINNED_MEDIUM}")
