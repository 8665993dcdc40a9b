# The combination a release ships (SetupPinnedExitCode in the release tree):
# the pinned test image's definition, with the setup program's exit code
# passed on.
include(${CMAKE_CURRENT_LIST_DIR}/pinned_product.cmake)
set(SETUP_PASS_EXIT_CODE ON)
