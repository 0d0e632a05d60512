/*
 * Parses a GIS polyline file into a local list, which replaces the network's own only once the
 * read has returned.
 */
#include "netfiles/GisNetworkImport.h"

#include <utility>

#include "CGisNetworkLexer.hpp"
#include "CGisNetworkParser.hpp"
#include "netfiles/GisPolylines.h"
#include "netfiles/ReaderDriver.h"
#include "network/TrafficNetwork.h"

CReadResult ImportGisNetwork(CTrafficNetwork& network, const std::string& path) {
  CGisPolylines lines;
  CReadResult result = ReadWithGrammar<CGisNetworkLexer, CGisNetworkParser>(
      path, [&](CGisNetworkParser& parser) { parser.ParseGisPolylines(lines); });
  if (result.opened) network.SetGisPolylines(std::move(lines));
  // Runs on a failed open too, then with the polylines unchanged.
  network.ComputeNetworkExtents();
  return result;
}
