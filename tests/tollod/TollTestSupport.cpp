#include "TollTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "core/SimTime.h"
#include "platform/TextCodec.h"

namespace toll_test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-tollod-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

void WriteGbkFile(const std::string& path, const std::string& utf8) {
  std::ofstream out(path, std::ios::binary);
  out << Gbk(utf8);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string ReadUtf8(const std::string& path) {
  std::string text;
  for (char c : ReadBytes(path))
    if (c != '\r') text += c;
  return platform::GbkToUtf8(text);
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  CSimTime t;
  return t.SetDateTime(year, month, day, hour, minute, second);
}

CTimeInterval Window(int year, int month, int day, int fromHour, int fromMinute, int toHour, int toMinute) {
  return CTimeInterval(LocalTime(year, month, day, fromHour, fromMinute), LocalTime(year, month, day, toHour, toMinute));
}

std::optional<double> FixedRouteLength::BestPathLength(int originNode, int destinationNode) {
  ++calls_;
  auto it = lengths_.find({originNode, destinationNode});
  if (it == lengths_.end()) return std::nullopt;
  return it->second;
}

}  // namespace toll_test
