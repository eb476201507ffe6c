# The Windows folder: both programs beside a README for newcomers, the manual and the
# browser page as HTML, the example, a batch file that converts a folder and the licences,
# packed as rastlin-VERSION-win64.zip.

# Each program carries its icon, a manifest and the version Explorer shows, through windres.
enable_language(RC)
foreach(program rastlin rastlin-preview)
  set(RASTLIN_RC_NAME ${program})
  if(program STREQUAL rastlin)
    set(RASTLIN_RC_DESCRIPTION "RASTLIN: monochrome BMP to PADS PowerPCB ASCII converter")
  else()
    set(RASTLIN_RC_DESCRIPTION "RASTLIN preview: draws a PADS ASCII design as an SVG picture")
  endif()
  set(RASTLIN_RC_MANIFEST ${PROJECT_BINARY_DIR}/${program}.manifest)
  configure_file(windows/rastlin.manifest.in ${program}.manifest @ONLY)
  configure_file(windows/rastlin.rc.in ${program}.rc @ONLY)
  set_source_files_properties(${PROJECT_BINARY_DIR}/${program}.rc PROPERTIES OBJECT_DEPENDS
    "${PROJECT_SOURCE_DIR}/windows/rastlin.ico;${RASTLIN_RC_MANIFEST}")
  target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/${program}.rc)
endforeach()

install(TARGETS rastlin rastlin-preview RUNTIME DESTINATION .)
configure_file(windows/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(windows/manual.html manual.html @ONLY NEWLINE_STYLE CRLF)
# cmd finds a batch file's labels reliably only with CR LF line ends.
configure_file(windows/convert-all.bat convert-all.bat @ONLY NEWLINE_STYLE CRLF)
# Our licence, then the notices of the runtimes linked into the programs and built into the
# page, which their licences ask to travel with them.
file(READ LICENSE RASTLIN_LICENSE)
file(READ cmake/notices/windows.txt RASTLIN_NOTICES_WINDOWS)
file(READ cmake/notices/page.txt RASTLIN_NOTICES_PAGE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE cmake/notices/windows.txt
                                                                cmake/notices/page.txt
                                                                windows/LICENSE.txt.in)
file(READ windows/LICENSE.txt.in RASTLIN_LICENSE_TXT)
string(CONFIGURE "${RASTLIN_LICENSE_TXT}" RASTLIN_LICENSE_TXT @ONLY)
# Every line of it in CR LF, those of the files read in too.
file(CONFIGURE OUTPUT LICENSE.txt CONTENT "${RASTLIN_LICENSE_TXT}" @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/manual.html examples/logo.bmp
              ${PROJECT_BINARY_DIR}/convert-all.bat ${PROJECT_BINARY_DIR}/LICENSE.txt
        DESTINATION .)

# The browser page (build-web/rastlin.html from make web, which make windows passes here)
# is the programs' graphical front end; its name keeps it apart from the manual.
set(RASTLIN_PAGE "" CACHE FILEPATH "The browser page built by make web, shipped as rastlin-page.html")
if(RASTLIN_PAGE AND EXISTS "${RASTLIN_PAGE}")
  install(FILES ${RASTLIN_PAGE} DESTINATION . RENAME rastlin-page.html)
else()
  message(WARNING "No browser page (${RASTLIN_PAGE}): the package lacks rastlin-page.html; "
                  "make windows-package builds it first")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME rastlin-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)

# For the suite under Wine: tells which code page a program left the console in.
add_executable(consolecp EXCLUDE_FROM_ALL tests/consolecp.cpp)

# The platform file's own tests, as a Windows program with GoogleTest built from its sources.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_executable(test_platform_win EXCLUDE_FROM_ALL tests/test_platform_win.cpp)
  target_link_libraries(test_platform_win PRIVATE rastlin_platform gtest_main)
endif()
