/*
 * Converts between UTF-8 test text and the GBK bytes of the toll files, builds local times and
 * windows, and answers path lengths from a table the test fills, counting each question, answered
 * or not.
 */
#include "TollTestSupport.h"

#include "core/SimTime.h"
#include "platform/TextCodec.h"

namespace toll_test {

std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

void WriteGbkFile(const std::string& path, const std::string& utf8) { test_files::WriteBytes(path, Gbk(utf8)); }

std::string ReadUtf8(const std::string& path) {
  std::string text;
  // Dropping '\r' before decoding cannot split a GBK character, whose second byte is 0x40 or
  // higher.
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
