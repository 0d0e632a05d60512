#pragma once

// Shared pieces of the toll tool's tests: a temporary folder, GBK files written from UTF-8 text,
// files read back as the tool wrote them, and fixed path lengths for the plausibility test.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/TimeInterval.h"
#include "tollod/TollRouteLength.h"

namespace toll_test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// UTF-8 text as the GBK bytes the toll files hold.
std::string Gbk(const std::string& utf8);
// Writes the UTF-8 text to the file as GBK bytes, as they stand (line ends included).
void WriteGbkFile(const std::string& path, const std::string& utf8);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
// The text as the writers put it on disk: every "\n" as "\r\n".
std::string Crlf(const std::string& text);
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
