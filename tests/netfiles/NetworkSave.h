#pragma once

// A network saved for a test the way the document saves it: prepared (renumbered, the topology
// rebuilt), then the network file and signal.txt written together. The files beside it that the
// user keeps (GradeLengthPCE.dat, the run inputs) are not touched: a test writes the bytes it
// means there.

#include <string>

#include "netfiles/NetworkFileWriter.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"

namespace test_net {

inline CWriteResult SaveNetwork(CTrafficNetwork& network, const std::string& path, const std::string& title) {
  const std::string signalBytes = PrepareNetworkSave(network);
  // signal.txt names nodes, links and segments by the ids just given: both go in together.
  platform::AtomicSave save;
  AddNetworkSave(save, network, path, title, signalBytes);
  return CommitSave(save);
}

}  // namespace test_net
