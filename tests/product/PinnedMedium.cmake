# The medium that the release tree's pinned test images (SetupPinned,
# tests/product/pinned_product.cmake, and SetupPinnedExitCode) are pinned to:
# the tools' StandIn.exe as the setup program of Win7, XP and WinBlue, each
# row with response files of its own, and no Win8 row, which the images must
# then refuse to start. The Wine tests lay out their media with these files
# (tests/e2e/test_pinned.py).
#
# setup_pinned_test_medium(VAR FOLDER STANDIN): the target pinned_test_medium,
# which lays out FOLDER from STANDIN, the tools' StandIn.exe, when the tree
# is built (never when it is configured: the tools are another tree's), VAR
# set to FOLDER and VAR_FILES to the files it lays out. Each file is rewritten
# only when it changes, so an image pinned to them is linked again only then.
#
# cmake -DFOLDER=... -DSTANDIN=... -P PinnedMedium.cmake lays it out.
set(_setup_pinned_rows Win7 XP WinBlue)

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS "${STANDIN}")
    message(FATAL_ERROR
      "The pinned test images pin the tools' StandIn.exe, and ${STANDIN} is not there: "
      "build the tools first (cmake --preset windows-gcc && cmake --build --preset tools).")
  endif()
  file(REMOVE_RECURSE "${FOLDER}/Win8")
  foreach(row IN LISTS _setup_pinned_rows)
    set(place "${FOLDER}/${row}/Install_CD")
    file(MAKE_DIRECTORY "${place}")
    file(COPY_FILE "${STANDIN}" "${place}/Setup.exe" ONLY_IF_DIFFERENT)
    foreach(kind "setup.iss;fresh install" "update.iss;update")
      list(GET kind 0 name)
      list(GET kind 1 what)
      file(CONFIGURE OUTPUT "${place}/${name}" CONTENT
           "; ${row} ${what}, pinned\n[Mode]\nSilent=1\n" NEWLINE_STYLE CRLF)
    endforeach()
  endforeach()
  return()
endif()

function(setup_pinned_test_medium var folder standin)
  set(files)
  foreach(row IN LISTS _setup_pinned_rows)
    foreach(name Setup.exe setup.iss update.iss)
      list(APPEND files "${folder}/${row}/Install_CD/${name}")
    endforeach()
  endforeach()
  # Run at every build: whether StandIn.exe changed is the script's to tell.
  add_custom_target(pinned_test_medium
                    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DSTANDIN=${standin} -P
                            ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
                    BYPRODUCTS ${files}
                    COMMENT "Laying out the pinned test medium from ${standin}" VERBATIM)
  set(${var} "${folder}" PARENT_SCOPE)
  set(${var}_FILES ${files} PARENT_SCOPE)
endfunction()
