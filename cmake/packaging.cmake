# What `cmake --install` puts beside the executables (a man page for each, the
# README and the licence), the check of the man pages, and the packages that
# `cpack` makes of the same files (`cpack -G DEB` on Debian, ZIP for Windows).
include(GNUInstallDirs)

set(CPCDIGI_PROGRAMS cpcdigi)
if(TARGET cpcdigi-preview)
  list(APPEND CPCDIGI_PROGRAMS cpcdigi-preview)
endif()

# The pages are templates (man/NAME.1.in) that carry the version of project()
# above, filled in here.
file(GLOB CPCDIGI_MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1.in)
set(CPCDIGI_MAN_PAGES)
foreach(source IN LISTS CPCDIGI_MAN_SOURCES)
  get_filename_component(page ${source} NAME_WLE)
  configure_file(${source} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND CPCDIGI_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page})
endforeach()

# Installed compressed, as Debian's policy wants them (`gzip -n`: no name or
# time stamp, so that the package is the same from build to build).
find_program(CPCDIGI_GZIP gzip)
if(NOT WIN32)
  foreach(program IN LISTS CPCDIGI_PROGRAMS)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    if(NOT EXISTS ${page})
      message(FATAL_ERROR "${program} has no man page: write man/${program}.1.in")
    endif()
    if(CPCDIGI_GZIP)
      add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CPCDIGI_GZIP} -9 -n -k -f ${page}
        DEPENDS ${page}
        COMMENT "Compressing the man page of ${program}")
      add_custom_target(${program}_man_page ALL DEPENDS ${page}.gz)
      set(page ${page}.gz)
    endif()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Every page is formatted with all of groff's warnings on; any warning fails.
# The usage that cpcdigi's page shows must be what it prints.
if(CPCDIGI_BUILD_TESTS)
  find_program(CPCDIGI_GROFF groff)
  add_test(NAME man_pages
           COMMAND ${CMAKE_COMMAND} "-DGROFF=${CPCDIGI_GROFF}" "-DPAGES=${CPCDIGI_MAN_PAGES}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_man_pages.cmake)
  add_test(NAME man_page_usage
           COMMAND ${CMAKE_COMMAND} "-DGROFF=${CPCDIGI_GROFF}"
                   "-DPAGE=${PROJECT_BINARY_DIR}/man/cpcdigi.1" "-DCPCDIGI=$<TARGET_FILE:cpcdigi>"
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_man_usage.cmake)
  set_tests_properties(man_pages man_page_usage PROPERTIES SKIP_REGULAR_EXPRESSION "groff not found")
endif()

set(CPACK_PACKAGE_NAME cpcdigi)
set(CPACK_PACKAGE_VENDOR "the cpcdigi developers")
set(CPACK_PACKAGE_CONTACT "the cpcdigi developers <developers@cpcdigi.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound files to an Amstrad CPC disk image")
# Debian wants the long description in lines of less than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "cpcdigi turns raw recordings (unsigned 8-bit, 8 kHz, mono) into one"
  "Extended DSK image of a 40-track Amstrad CPC DATA disk that holds each"
  "sound, converted to 4-bit samples at 4 kHz, and a BASIC loader that plays"
  "them through the CPC's sound chip."
  "cpcdigi-preview lists such an image and writes its sounds as WAV files,"
  "to hear them without a CPC.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://cpcdigi.example.org")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpcdigi loads libsndfile and libsoxr with dlopen when it first decodes a
# sound file, which dpkg-shlibdeps cannot see; raw sounds need neither.
if(CPCDIGI_DECODE AND CPCDIGI_DECODE_DLOPEN)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsndfile1, libsoxr0")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sox")  # to hear the preview's WAV files with play

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
