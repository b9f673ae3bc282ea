# The usage that the man page PAGE shows must be what CPCDIGI prints when run
# with too few arguments (exit status 2, a refusal), the program's name aside
# (the page says "program").
# Run by the test man_page_usage:
#   cmake -DGROFF=... -DPAGE=cpcdigi.1 -DCPCDIGI=path/to/cpcdigi -P check_man_usage.cmake
if(NOT GROFF)
  message("groff not found (Debian package groff-base): the man page is not checked")
  return()
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -rLL=200n -P-cbou ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE page)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not format ${PAGE}")
endif()
execute_process(COMMAND ${CPCDIGI} 1 RESULT_VARIABLE status OUTPUT_VARIABLE usage)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "${CPCDIGI} with too few arguments exited with ${status}, not 2")
endif()
string(REPLACE "Usage: ${CPCDIGI} " "Usage: program " usage "${usage}")

# The page's copy runs from the banner's first frame of asterisks to "- ...",
# every line indented as much as that first one.
if(NOT page MATCHES "\n( *)(\\*\\*\\*\\*\\*[^\n]*\n.*\n *- \\.\\.\\.\n)")
  message(FATAL_ERROR "${PAGE} shows no usage")
endif()
string(REPLACE "\n${CMAKE_MATCH_1}" "\n" shown "\n${CMAKE_MATCH_2}")
string(SUBSTRING "${shown}" 1 -1 shown)
if(NOT shown STREQUAL usage)
  message(FATAL_ERROR "${PAGE} shows the usage as\n${shown}\nbut ${CPCDIGI} prints\n${usage}")
endif()
message("${PAGE} shows the usage as cpcdigi prints it")
