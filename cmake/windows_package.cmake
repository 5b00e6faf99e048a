# vninstall-<version>-win64.zip: vninstall.exe, the README and the manual
# page as plain text (rendered here with groff), in one folder.
find_program(VN_GROFF groff REQUIRED)
set(vn_manual ${CMAKE_BINARY_DIR}/vninstall-manual.txt)
add_custom_command(
  OUTPUT ${vn_manual}
  COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${VN_GROFF} -man -Tascii -P-cbou
          ${CMAKE_BINARY_DIR}/vninstall.1 > ${vn_manual}
  DEPENDS ${CMAKE_BINARY_DIR}/vninstall.1
  VERBATIM)
add_custom_target(vn_manual_text ALL DEPENDS ${vn_manual})
install(TARGETS vninstall RUNTIME DESTINATION .)
install(FILES README.md DESTINATION . RENAME README.txt)
install(FILES ${vn_manual} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME vninstall-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
