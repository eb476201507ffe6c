# The Debian package as Debian lays one out: stripped programs, gzipped manual pages, the
# copyright, changelog, README and the example bitmap under /usr/share/doc/rastlin, and the
# browser page (RASTLIN_PAGE, which make package builds) under /usr/share/rastlin with a
# desktop entry that opens it.
set(RASTLIN_DEB_MAINTAINER "The RASTLIN developers <rastlin@example.org>" CACHE STRING
    "Maintainer of the Debian package: name <address>")
set(RASTLIN_PAGE "" CACHE FILEPATH
    "The browser page (build-web/rastlin.html, made by make web) to install under share/rastlin")

install(TARGETS rastlin rastlin-preview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install also drops the compilers' names and versions, as dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program rastlin rastlin-preview)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Every page in man/, gzipped without a time stamp so that two builds give the same bytes.
find_program(RASTLIN_GZIP gzip REQUIRED)
file(GLOB RASTLIN_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(RASTLIN_MAN_GZ)
foreach(page IN LISTS RASTLIN_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${RASTLIN_GZIP} -9 -n -c ${page} > ${PROJECT_BINARY_DIR}/man/${name}.gz
                     DEPENDS ${page} VERBATIM)
  list(APPEND RASTLIN_MAN_GZ ${PROJECT_BINARY_DIR}/man/${name}.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${RASTLIN_MAN_GZ})
install(FILES ${RASTLIN_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
# The changelog and the README gzipped, as Debian keeps documents of more than 4 KiB; the
# README is what the manual page sends its readers to, the example the bitmap it converts.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
                   COMMAND ${RASTLIN_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/changelog
                           > ${PROJECT_BINARY_DIR}/changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/README.md.gz
                   COMMAND ${RASTLIN_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/README.md
                           > ${PROJECT_BINARY_DIR}/README.md.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/README.md VERBATIM)
add_custom_target(debdocs ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/README.md.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/deb/copyright ${PROJECT_BINARY_DIR}/changelog.gz
              ${PROJECT_BINARY_DIR}/README.md.gz ${PROJECT_SOURCE_DIR}/examples/logo.bmp
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A page removed since make package leaves it out rather than stopping every build; the
# package check then fails on its absence.
if(RASTLIN_PAGE AND NOT EXISTS ${RASTLIN_PAGE})
  message(WARNING "RASTLIN_PAGE names ${RASTLIN_PAGE}, which is gone: the package will lack the "
                  "browser page until make package builds it again")
elseif(RASTLIN_PAGE)
  install(FILES ${RASTLIN_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/rastlin RENAME rastlin.html)
  # The menu entry opens the page with the desktop's own browser.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/deb/rastlin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/deb/rastlin.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RASTLIN_DEB_MAINTAINER}")
# CPack puts the summary above this as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "rastlin turns a 1-bit BMP image into a PADS PowerPCB ASCII design whose
LINES section draws it, one line per run of set pixels, for a logo or
artwork on a copper or silkscreen level. rastlin-preview draws such a
design as an SVG image, and /usr/share/rastlin/rastlin.html is the same
converter as a web page that works offline.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Static programs need nothing; dynamic ones get what dpkg-shlibdeps reads from them.
if(RASTLIN_STATIC_LINKS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# What lintian is told to pass over, each with its reason, for what this build installs.
set(RASTLIN_OVERRIDES)
if(RASTLIN_STATIC_LINKS)
  list(APPEND RASTLIN_OVERRIDES static)
endif()
if(RASTLIN_PAGE AND EXISTS ${RASTLIN_PAGE})
  list(APPEND RASTLIN_OVERRIDES page)
endif()
if(RASTLIN_OVERRIDES)
  set(RASTLIN_OVERRIDES_TEXT "")
  foreach(part IN LISTS RASTLIN_OVERRIDES)
    file(READ ${PROJECT_SOURCE_DIR}/cmake/deb/lintian-overrides.${part} text)
    string(APPEND RASTLIN_OVERRIDES_TEXT "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/cmake/deb/lintian-overrides.${part})
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/lintian-overrides "${RASTLIN_OVERRIDES_TEXT}")
  install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME rastlin)
endif()
