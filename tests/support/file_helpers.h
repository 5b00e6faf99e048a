// The files a test puts in its folder and reads back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole of a file, byte for byte; empty when it cannot be read.
inline std::string Read_File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// VN.CFG of the current folder, as the program left it.
inline std::string Read_Config() { return Read_File("VN.CFG"); }

// A file of exactly `text` (no line ends made of it), over any file of the name.
inline void Write_File(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// How many files and folders a folder holds.
inline std::size_t Count_Entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}
