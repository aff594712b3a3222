# Installing and packaging, each with the licence. On Linux a .deb: bin/<program>, its manual
# page compressed as Debian wants it (gzip -9n), and share/doc/palgrid/ with the copyright and
# changelog.Debian.gz. On Windows a .zip: <program>.exe with its version resource and manifest,
# LICENSE.txt, the sample bitmap and a README.txt written for Windows users. The text files for
# Windows are UTF-8 with CR LF line ends (README.txt with a byte-order mark too), so that
# Notepad shows them on any Windows.
#
#     palgrid_ship(TARGET MANUAL doc/<program>.1 DESCRIPTION "what Explorer shows")
#
# ships one program; include(CPack) follows the last of them.

# The package's maintainer, in the .deb's control file and its changelog.
set(PALGRID_MAINTAINER "palgrid developers <palgrid@palgrid.invalid>")
set(PALGRID_DEBIAN_REVISION 1)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
  install(FILES doc/windows/README.txt DESTINATION .)
  # The licence with CR LF (it holds no @ for configure_file to replace).
  configure_file(LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
  install(FILES samples/sample.bmp DESTINATION samples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  include(GNUInstallDirs)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(doc_folder ${CMAKE_BINARY_DIR}/doc)
  configure_file(cmake/debian/changelog.in ${doc_folder}/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${doc_folder}/changelog.Debian.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${doc_folder}/changelog.Debian
    DEPENDS ${doc_folder}/changelog.Debian)
  add_custom_target(debian_changelog ALL DEPENDS ${doc_folder}/changelog.Debian.gz)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  install(FILES ${doc_folder}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME palgrid)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PALGRID_MAINTAINER}")
  # The first packaging of this version (1.0-1): its changes are in changelog.Debian.gz.
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${PALGRID_DEBIAN_REVISION})
endif()
set(CPACK_PACKAGE_NAME palgrid)
set(CPACK_PACKAGE_VENDOR "palgrid developers")
set(CPACK_PACKAGE_CONTACT "${PALGRID_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "8-bit palette bitmap to CSV for a spreadsheet, and back")
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/description.txt CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)

function(palgrid_ship target)
  cmake_parse_arguments(ARG "" "MANUAL;DESCRIPTION" "" ${ARGN})
  if(WIN32)
    palgrid_windows_resources(${target} DESCRIPTION "${ARG_DESCRIPTION}")
    install(TARGETS ${target} RUNTIME DESTINATION .)
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    get_filename_component(page ${ARG_MANUAL} NAME)
    set(page_gz ${CMAKE_BINARY_DIR}/doc/${page}.gz)
    add_custom_command(OUTPUT ${page_gz}
      COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/${ARG_MANUAL} > ${page_gz}
      DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_MANUAL})
    add_custom_target(${target}_manual ALL DEPENDS ${page_gz})
    install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
