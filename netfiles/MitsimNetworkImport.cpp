#include "netfiles/MitsimNetworkImport.h"

#include <memory>

#include "CMitsimNetworkLexer.hpp"
#include "CMitsimNetworkParser.hpp"
#include "netfiles/MitsimNetworkBuilder.h"
#include "netfiles/ReaderDriver.h"
#include "network/TrafficNetwork.h"

CMitsimImportResult ImportMitsimNetwork(CTrafficNetwork& network, const std::string& path) {
  CMitsimImportResult result;
  // Read aside and swapped in only when the file could be opened.
  auto fresh = std::make_unique<CTrafficNetwork>();
  CMitsimNetworkBuilder builder(*fresh);
  result.read = ReadWithGrammar<CMitsimNetworkLexer, CMitsimNetworkParser>(path, [&](CMitsimNetworkParser& parser) {
    parser.SetTarget(&builder);
    parser.ParseMitsimNetwork();
  });
  // An empty network is a fair result only of a whole file; a file that broke off before its
  // first node (not a MITSIMLab file, most likely) must not wipe out the user's network.
  if (!result.read.opened || (!result.read.IsWhole() && fresh->Nodes().empty())) return result;

  fresh->CompleteMitsimImport();
  fresh->RebuildIdPools();
  fresh->ComputeNetworkExtents();
  network.SwapContents(*fresh);
  result.replaced = true;
  return result;
}
