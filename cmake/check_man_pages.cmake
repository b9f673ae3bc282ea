# Formats each of PAGES with groff and all its warnings (-ww), output thrown
# away (-z); a page fails on any message, not only on an error status.
# Run by the test man_pages: cmake -DGROFF=... -DPAGES=a.1;b.1 -P check_man_pages.cmake
if(NOT GROFF)
  message("groff not found (Debian package groff-base): the man pages are not checked")
  return()
endif()
if(NOT PAGES)
  message(FATAL_ERROR "no man pages to check")
endif()
set(failed FALSE)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${GROFF} -man -ww -z ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT output STREQUAL "")
    message("${page}: groff exited with ${status}\n${errors}${output}")
    set(failed TRUE)
  else()
    message("${page}: no warnings")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "groff warned about the man pages")
endif()
