# The medium that the release tree's pinned test image (SetupPinned,
# tests/product/pinned_product.cmake) is pinned to: the tools' StandIn.exe
# as the setup program of Win7, XP and WinBlue, each row with response files
# of its own, and no Win8 row, which the image must then refuse to start.
# The Wine tests lay out their media with these files (tests/e2e/test_pinned.py).
#
# setup_pinned_test_medium(VAR FOLDER STANDIN): lays out FOLDER from STANDIN,
# the tools' StandIn.exe, and sets VAR to FOLDER; without STANDIN it says
# how to build it and sets VAR empty, so that the tree has no pinned image
# (and its pinned tests say so) rather than one pinned to nothing.
function(setup_pinned_test_medium var folder standin)
  if(NOT EXISTS "${standin}")
    message(WARNING
      "No pinned test image (SetupPinned): it pins the tools' StandIn.exe, and ${standin} "
      "is not there. Build the tools, then configure this tree again: cmake --preset "
      "windows-gcc && cmake --build --preset tools && cmake --preset windows. Until then "
      "the tests labelled pinned fail and say so.")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  # A rebuilt StandIn.exe configures the tree again, which pins it anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${standin}")
  file(REMOVE_RECURSE "${folder}/Win8")
  foreach(row Win7 XP WinBlue)
    set(place "${folder}/${row}/Install_CD")
    file(MAKE_DIRECTORY "${place}")
    file(COPY_FILE "${standin}" "${place}/Setup.exe" ONLY_IF_DIFFERENT)
    setup_write_generated("${place}/setup.iss"
                          "; ${row} fresh install, pinned\r\n[Mode]\r\nSilent=1\r\n")
    setup_write_generated("${place}/update.iss"
                          "; ${row} update, pinned\r\n[Mode]\r\nSilent=1\r\n")
  endforeach()
  set(${var} "${folder}" PARENT_SCOPE)
endfunction()
