# The program, its manual page (compressed, as Debian keeps them) and, for
# the package, the changelog and the copyright in share/doc/vninstall.
find_program(VN_GZIP gzip)
set(vn_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vninstall)
set(vn_page ${CMAKE_BINARY_DIR}/vninstall.1)
if(VN_GZIP)
  # -n: no name or time stamp inside, so that the same sources give the same package.
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/vninstall.1.gz ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND ${VN_GZIP} -9nc ${vn_page} > ${CMAKE_BINARY_DIR}/vninstall.1.gz
    COMMAND ${VN_GZIP} -9nc ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
    DEPENDS ${vn_page} ${CMAKE_BINARY_DIR}/changelog
    VERBATIM)
  add_custom_target(vn_compressed_docs ALL
                    DEPENDS ${CMAKE_BINARY_DIR}/vninstall.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)
  set(vn_page ${CMAKE_BINARY_DIR}/vninstall.1.gz)
  set(vn_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
else()
  set(vn_changelog ${CMAKE_BINARY_DIR}/changelog)
endif()
configure_file(packaging/debian/changelog ${CMAKE_BINARY_DIR}/changelog @ONLY)
install(TARGETS vninstall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${vn_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${vn_changelog} packaging/debian/copyright DESTINATION ${vn_doc_dir})

set(CPACK_PACKAGE_CONTACT "Farrowdale <vantori@farrowdale.org>")
# The extended description, below the summary line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "VANTORI needs VN.CFG before its first start. vninstall asks for it in four\n"
  "screens of a full-screen terminal form, an emulated 80 x 25 PC text screen:\n"
  "the paths of the MOD files and of Wavecruiser, the directory display and its\n"
  "sorting. An answers file (--answers) sets it up unattended, and the same\n"
  "dialogue as plain lines (--lines) serves screen readers and dumb terminals.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
find_program(VN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
