# The Windows folder: both programs beside a README, the manual as HTML and the example,
# packed as rastlin-1.0.0-win64.zip.

# CommandLineToArgvW hands over the arguments as typed, in UTF-16.
target_link_libraries(rastlin_cli PUBLIC shell32)

install(TARGETS rastlin rastlin-preview RUNTIME DESTINATION .)
configure_file(windows/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt examples/logo.bmp DESTINATION .)

find_program(RASTLIN_GROFF groff)
if(RASTLIN_GROFF)
  add_custom_command(OUTPUT rastlin.html
                     COMMAND ${RASTLIN_GROFF} -man -Thtml ${PROJECT_SOURCE_DIR}/man/rastlin.1 > rastlin.html
                     DEPENDS man/rastlin.1 VERBATIM)
  add_custom_target(manual-html ALL DEPENDS rastlin.html)
  install(FILES ${PROJECT_BINARY_DIR}/rastlin.html DESTINATION .)
else()
  message(WARNING "groff not found: the package has no HTML manual (apt-get install groff)")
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
  target_link_libraries(test_platform_win PRIVATE rastlin_cli gtest_main)
endif()
