// The reference tables of tests/fixtures (*.tsv): comment lines (#) first,
// then a line of column names, then one row a line, its fields between tabs.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The rows of tests/fixtures/<name>, each split into its fields, without
// the comments and the column names; none when the table cannot be read.
inline std::vector<std::vector<std::string>> Read_Reference_Table(const std::string& name) {
  std::ifstream file(std::string(VN_REFERENCE_DIR) + "/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool header = true;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {  // the column names
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}
