#pragma once

// A network saved for a test the way the document saves it: prepared (renumbered, the topology
// rebuilt), then the network file and signal.txt written together. The files beside it that the
// user keeps (GradeLengthPCE.dat, the run inputs) are not touched: a test writes the bytes it
// means there.

#include <string>

#include "netfiles/NetworkFileWriter.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetwork.h"

namespace test_net {

inline CWriteResult SaveNetwork(CTrafficNetwork& network, const std::string& path, const std::string& title) {
  return CommitNetworkSave(network, path, title, PrepareNetworkSave(network));
}

}  // namespace test_net
