#pragma once

// Shared pieces of the toll tool's tests: GBK files written from UTF-8 text, files read back as
// the tool wrote them, and fixed path lengths for the plausibility test.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/TimeInterval.h"
#include "tests/support/TempFiles.h"
#include "tollod/TollRouteLength.h"

namespace toll_test {

using test_files::Crlf;
using test_files::ReadBytes;
using test_files::TempFolder;

// UTF-8 text as the GBK bytes the toll files hold.
std::string Gbk(const std::string& utf8);
// Writes the UTF-8 text to the file as GBK bytes, as they stand (line ends included).
void WriteGbkFile(const std::string& path, const std::string& utf8);
// The file converted back: GBK to UTF-8, "\r\n" to "\n".
std::string ReadUtf8(const std::string& path);

// A local time on a given date.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0);
CTimeInterval Window(int year, int month, int day, int fromHour, int fromMinute, int toHour, int toMinute);

// Path lengths set by the test; pairs not set have no path.
class FixedRouteLength : public ITollRouteLength {
 public:
  void Set(int origin, int destination, double metres) { lengths_[{origin, destination}] = metres; }
  std::optional<double> BestPathLength(int originNode, int destinationNode) override;
  int Calls() const { return calls_; }

 private:
  std::map<std::pair<int, int>, double> lengths_;
  int calls_ = 0;
};

}  // namespace toll_test
