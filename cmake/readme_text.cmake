# The README holds the shared texts of docs/text/ (keys, exit codes, the
# answers file, VN.CFG) as they are, each between two comment lines:
#
#   <!-- docs/text/keys.md: cmake -P cmake/readme_text.cmake copies it here -->
#   ...
#   <!-- end of docs/text/keys.md -->
#
# cmake -P cmake/readme_text.cmake            copies them in after an edit;
# cmake -DCHECK=ON -P cmake/readme_text.cmake fails where the README differs
#                                             (a test runs this).
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(readme_file ${source_dir}/README.md)
file(READ ${readme_file} readme)
set(updated "${readme}")
foreach(topic keys exit-codes answers-file vn-cfg)
  set(name docs/text/${topic}.md)
  set(begin_marker "<!-- ${name}: cmake -P cmake/readme_text.cmake copies it here -->\n")
  set(end_marker "<!-- end of ${name} -->")
  string(FIND "${updated}" "${begin_marker}" begin)
  string(FIND "${updated}" "${end_marker}" end)
  if(begin LESS 0 OR end LESS begin)
    message(FATAL_ERROR "README.md: no place for ${name}; it needs the lines\n"
                        "${begin_marker}${end_marker}")
  endif()
  string(LENGTH "${begin_marker}" length)
  math(EXPR after_begin "${begin} + ${length}")
  string(SUBSTRING "${updated}" 0 ${after_begin} head)
  string(SUBSTRING "${updated}" ${end} -1 tail)
  file(READ ${source_dir}/${name} text)
  set(updated "${head}${text}${tail}")
endforeach()

if(CHECK)
  if(NOT updated STREQUAL readme)
    message(FATAL_ERROR "README.md does not hold docs/text/ as it is: "
                        "run cmake -P cmake/readme_text.cmake")
  endif()
  message(STATUS "README.md holds docs/text/ as it is")
elseif(NOT updated STREQUAL readme)
  file(WRITE ${readme_file} "${updated}")
  message(STATUS "README.md: docs/text/ copied in")
endif()
