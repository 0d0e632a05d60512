#include "netfiles/NetworkFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "CNetworkFileLexer.hpp"
#include "CNetworkFileParser.hpp"
#include "netfiles/NetworkFileBuilder.h"
#include "netfiles/FastLexerInput.h"
#include "netfiles/ReaderDriver.h"
#include "netfiles/SignalFile.h"
#include "network/TrafficNetwork.h"
#include "platform/Path.h"

namespace {

void UpdateZoneLabel(CZone& zone) {
  // A zone without boundary vertices has no box; its label point stays unset.
  if (zone.boundary.empty()) return;
  int minX = zone.boundary.front().x;
  int maxX = minX;
  int minY = zone.boundary.front().y;
  int maxY = minY;
  for (const CPoint& p : zone.boundary) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double lowX = minX;
  const double lowY = minY;
  zone.labelPoint = CNetworkElement::RoundPoint(
      {lowX + (static_cast<double>(maxX) - lowX) * 0.5, lowY + (static_cast<double>(maxY) - lowY) * 0.5});
}

// The worse of two read outcomes.
ReadStatus Worse(ReadStatus a, ReadStatus b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

}  // namespace

void CompleteLoadedNetwork(CTrafficNetwork& network) {
  auto size = [](const auto& list) { return static_cast<int>(list.size()); };
  network.laneGroupCount = size(network.laneGroups);
  network.laneCount = size(network.lanes);
  network.linkCount = size(network.links);
  network.loaderCount = size(network.loaders);
  network.nodeCount = size(network.nodes);
  network.segmentCount = size(network.segments);
  network.sensorCount = size(network.sensors);
  network.controlDeviceCount = size(network.controlDevices);
  network.signalControllerCount = size(network.signalControllers);
  network.turnProhibitorCount = size(network.turnProhibitors);
  network.zoneCount = size(network.zones);

  for (CLink& link : network.links) {
    link.UpdateLengthAndSegmentOrder();
    link.UpdateReverseLink();
    link.UpdateDirection();
  }

  for (CSegment& segment : network.segments) {
    segment.laneGroupCount = static_cast<std::int16_t>(segment.laneGroups.size());
    segment.laneCount = static_cast<std::int16_t>(segment.lanes.size());
    segment.RenumberLanes();
  }

  for (CLane& lane : network.lanes) {
    if (!lane.reachableLinks.empty()) SortUniqueById(lane.reachableLinks);
  }

  for (auto it = network.zones.begin(); it != network.zones.end();) {
    CZone& zone = *it++;  // the next zone is taken before this one may go
    if (zone.nodes.empty()) {
      network.DeleteZone(&zone);
    } else {
      UpdateZoneLabel(zone);
    }
  }

  network.RebuildLoadersFromZones();
}

CReadResult ReadNetworkFile(CTrafficNetwork& network, const std::string& path) {
  network.ResetNetwork();

  CReadResult result = RunGrammarReader(path, [&](std::istream& input, std::vector<CReadProblem>& problems) {
    CStreamInputBuffer buffer(input);
    CFastLexer<CNetworkFileLexer> lexer(buffer);
    lexer.setFilename(path);
    CNetworkFileParser parser(lexer);
    parser.setFilename(path);
    parser.SetProblemSink(&problems);
    CNetworkFileBuilder builder(network, path, problems);
    std::error_code noSize;
    const std::uintmax_t bytes = std::filesystem::file_size(platform::ToLocalPath(path), noSize);
    builder.SetFileSize(noSize ? 0 : bytes);
    parser.SetTarget(&builder);
    parser.ParseNetworkFile();
  });

  CompleteLoadedNetwork(network);
  network.ComputeNetworkExtents();

  const std::string signalPath = platform::PathBeside(path, "signal.txt");
  CReadResult signals = ReadSignalFile(network, signalPath);
  if (!signals.opened && result.opened) {
    // Every save writes it: without it the network has silently lost its signal timing.
    signals.problems.push_back({signalPath, 0, 0, "cannot open the signal timing file; the network has no signal controllers"});
    signals.status = Worse(signals.status, ReadStatus::Recovered);
  }
  result.status = Worse(result.status, signals.status);
  std::move(signals.problems.begin(), signals.problems.end(), std::back_inserter(result.problems));

  network.ProcessSignalPlans();
  network.RebuildIdPools();
  return result;
}
