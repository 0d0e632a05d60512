#pragma once

// The sample network with its run inputs (examples/sample), copied into a temporary folder, opened
// as the document opens it and prepared through the one DTA set (session/DtaSet.h) with a fixed
// seed, so that a run repeats. The tests of the session, of the engine's whole chain and of the
// application's pictures of a simulated state share it; benchmarks too.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/SimTime.h"
#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "session/DtaSet.h"
#include "tests/support/TempFiles.h"

namespace session_test {

// The folder of the committed sample.
inline std::filesystem::path SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "examples" / "sample";
}

// A time value of today at the seconds of the day.
inline std::time_t Today(int secondsOfDay) { return CSimTime().value + secondsOfDay; }

inline constexpr std::uint32_t kSampleSeed = 20240607;

class SessionSample {
 public:
  // `extraFiles` replace or join the sample's files in the copy; `prepare` false leaves the set
  // without objects (for tests of the preparation itself).
  explicit SessionSample(const std::vector<std::pair<std::string, std::string>>& extraFiles = {}, bool prepare = true)
      : set(network) {
    for (const auto& e : std::filesystem::directory_iterator(SampleFolder()))
      if (e.is_regular_file()) std::filesystem::copy(e.path(), folder.Root() / e.path().filename());
    for (const auto& [name, text] : extraFiles) folder.Write(name, text);
    networkPath = folder.Path("sample.dat");
    ReadNetworkFile(network, networkPath);
    set.NetworkPath = networkPath;
    set.SetSeed(kSampleSeed);
    if (prepare) set.PrepareDtaSystem(false);
  }
  SessionSample(const SessionSample&) = delete;
  SessionSample& operator=(const SessionSample&) = delete;

  // Seconds of day of the run start.
  int Start() const { return set.RunStart.GetSecondsOfDay(); }
  // The OD interval in seconds.
  int Interval() const { return set.EstimationInterval * 60; }
  // OD interval k of the run as time values.
  CTimeInterval OdInterval(int k) const {
    const std::time_t s = Today(Start() + k * Interval());
    return CTimeInterval(s, s + Interval());
  }

  SingletonPtr<UserDefinedSettings> settings;  // segments take their type defaults from it
  test_files::TempFolder folder{"session"};
  std::string networkPath;
  // Members go in reverse: the set lets go of the network before it goes.
  CTrafficNetwork network;
  CDtaSet set;
};

}  // namespace session_test
