// Reading back the files the estimation layer writes: CR LF lines, tab-ended fields in a printf
// format.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace estimation_test {

// The lines of a file written in the system's text mode (each ends in CR LF).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text without a final CR LF";
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

inline std::string Format(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// A line of fields each followed by a tab, every field as `format` writes its value; the values.
inline std::vector<double> Fields(const std::string& line, const char* format) {
  std::vector<double> values;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t tab = line.find('\t', pos);
    if (tab == std::string::npos) {
      ADD_FAILURE() << "a field without its tab: " << line;
      break;
    }
    const std::string field = line.substr(pos, tab - pos);
    const double v = std::strtod(field.c_str(), nullptr);
    EXPECT_EQ(Format(format, v), field) << line;
    values.push_back(v);
    pos = tab + 1;
  }
  return values;
}

}  // namespace estimation_test
