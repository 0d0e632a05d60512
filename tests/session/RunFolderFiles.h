#pragma once

// The files a run leaves in a folder, as the tests that compare two runs' files read them.

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TempFiles.h"

namespace session_test {

// Every file of the folder (and below) with its bytes, by its path relative to the folder.
inline std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), folder).string()] = test_files::ReadBytes(e.path());
  return out;
}

// est_packets.dat with every packet's holder (its 15th field: the id of its segment or lane) left out.
inline std::string WithoutHolders(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    if (line.rfind("\t{", 0) == 0) {
      std::size_t field = 0;
      for (int tabs = 0; tabs < 14 && field != std::string::npos; ++tabs) field = line.find('\t', field + 1);
      const std::size_t next = field == std::string::npos ? field : line.find('\t', field + 1);
      if (next != std::string::npos) line.erase(field + 1, next - field - 1);
    }
    out += line;
    at = end;
  }
  return out;
}

}  // namespace session_test
