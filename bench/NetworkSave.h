#pragma once

// A network saved for a benchmark the way the document saves it: prepared (renumbered, the
// topology rebuilt), then the network file and signal.txt written together. Nothing else beside
// it is written.

#include <string>

#include "netfiles/NetworkFileWriter.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetwork.h"

namespace bench_files {

inline CWriteResult SaveNetwork(CTrafficNetwork& network, const std::string& path, const std::string& title) {
  return CommitNetworkSave(network, path, title, PrepareNetworkSave(network));
}

}  // namespace bench_files
