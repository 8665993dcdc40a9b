# The release tree's pinned test image (SetupPinned): the default product's
# values, pinned to the medium that tree lays out from the tools' StandIn.exe
# (tests/product/PinnedMedium.cmake), whose folder it names in
# SETUP_TEST_PINNED_MEDIUM before it reads this file.
if(NOT SETUP_TEST_PINNED_MEDIUM)
  message(FATAL_ERROR
    "tests/product/pinned_product.cmake pins the medium that the release tree lays out "
    "(SETUP_TEST_PINNED_MEDIUM, tests/product/PinnedMedium.cmake): it is the SetupPinned "
    "image's definition, not one for a tree of its own")
endif()
set(SETUP_PRODUCT_CODE "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}")
set(SETUP_LEGAL_COPYRIGHT "Copyright (C) 2026 The Setup.exe authors")
set(SETUP_ICON "../../resources/setup_icon.txt")
set(SETUP_PINNED_MEDIUM "${SETUP_TEST_PINNED_MEDIUM}")
