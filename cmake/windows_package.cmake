# vninstall-<version>-win64.zip: vninstall.exe, a README for Windows users
# and the manual page as plain text (rendered here with groff), both in
# plain ASCII with CR LF line ends, in one folder.
find_program(VN_GROFF groff REQUIRED)
set(vn_manual_lf ${CMAKE_BINARY_DIR}/vninstall-manual-lf.txt)
set(vn_manual ${CMAKE_BINARY_DIR}/vninstall-manual.txt)
add_custom_command(
  OUTPUT ${vn_manual}
  COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${VN_GROFF} -man -Tascii -P-cbou
          ${CMAKE_BINARY_DIR}/vninstall.1 > ${vn_manual_lf}
  COMMAND ${CMAKE_COMMAND} -DIN=${vn_manual_lf} -DOUT=${vn_manual} -P
          ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  DEPENDS ${CMAKE_BINARY_DIR}/vninstall.1 ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  VERBATIM)
add_custom_target(vn_manual_text ALL DEPENDS ${vn_manual})
# configure_file's NEWLINE_STYLE changes the template's line ends only, not
# those of the shared texts put into it: the whole is made CR LF after.
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/README-lf.txt @ONLY)
set(IN ${CMAKE_BINARY_DIR}/README-lf.txt)
set(OUT ${CMAKE_BINARY_DIR}/README.txt)
include(${CMAKE_SOURCE_DIR}/cmake/crlf.cmake)
unset(IN)  # CPack walks every variable with foreach(), which takes IN for its keyword
unset(OUT)
install(TARGETS vninstall RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
install(FILES ${vn_manual} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME vninstall-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
