// Fuzz target: the MITSIMLab reader (lexer, parser, builder) and the completion of an import on
// arbitrary bytes, then the export of whatever that gave and a read of the exported file.
//
// The steps of ImportMitsimNetwork run on one network that is reset between inputs: a fresh
// network per input (its id pools are large) would cost more than the rest of the run.
// Run with -close_fd_mask=2: the reader writes every grammar error to stderr.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "CMitsimNetworkLexer.hpp"
#include "CMitsimNetworkParser.hpp"
#include "netfiles/MitsimNetworkBuilder.h"
#include "netfiles/MitsimNetworkImport.h"
#include "netfiles/MitsimNetworkWriter.h"
#include "netfiles/ReaderDriver.h"
#include "network/TrafficNetwork.h"
#include "platform/TextFile.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

std::string TempPath(const char* what) {
  return "/tmp/corvane_fuzz_mitsim_" + std::to_string(::getpid()) + "_" + what;
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// ImportMitsimNetwork without its fresh network: read, complete, pools, extents.
void Import(CTrafficNetwork& network, const std::string& path) {
  network.ResetNetwork();
  CMitsimNetworkBuilder builder(network);
  ReadWithGrammar<CMitsimNetworkLexer, CMitsimNetworkParser>(path, [&](CMitsimNetworkParser& parser) {
    parser.SetTarget(&builder);
    parser.ParseMitsimNetwork();
  });
  CompleteMitsimImport(network);
  network.RebuildIdPools();
  network.ComputeNetworkExtents();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Segments read the per-type defaults of the user settings.
  static test_settings::ScopedUserSettings settings;
  static const auto network = std::make_unique<CTrafficNetwork>();
  static const std::string input = TempPath("in.MITSIMDat");
  static const std::string exported = TempPath("out.MITSIMDat");
  if (!WriteFile(input, data, size)) return 0;

  Import(*network, input);
  {
    // The writer without the atomic save, whose flush to disk would dominate the run.
    platform::TextFileWriter file(exported);
    CMitsimNetworkWriter::WriteMitsimText(*network, "fuzz", file);
    if (!file.Close()) return 0;
  }
  Import(*network, exported);
  return 0;
}
