// Fuzz target: the own network file reader (lexer, parser, builder, completion, signal.txt,
// signal plans, id pools) on arbitrary bytes, then a save of whatever that gave (renumbering,
// topology rebuild, signal.txt, network file) and a read of the saved file.
//
// One network is reused (reset by every read): a fresh one per input would cost more than the
// rest, its id pools being large. Beside the input lies a fixed signal.txt naming nodes, links and
// segments 0 to 3, so that signal plans are processed on whatever the input built.
// Run with -close_fd_mask=2: the reader writes every grammar error to stderr.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

const char kSignals[] =
    "0\t4\t1\t{ 0 { 1 0 30 3 5 40 2 { {0 1} {2 3} } 2 0 20 3 5 40 2 { {1 0} } } 3600 { 1 5 25 3 0 0 0 { } } }\n"
    "80000\t6\t0\t{ 0 { 1 0 12 2 0 0 0 { {0 1} } } }\n"
    "7\t4\t2\t{ }\n";

struct Folder {
  std::string in;
  std::string out;
  Folder() {
    const std::string root = "/tmp/corvane_fuzz_network_" + std::to_string(::getpid());
    std::filesystem::create_directories(root + "/in");
    std::filesystem::create_directories(root + "/out");
    in = root + "/in/net.dat";
    out = root + "/out/net.dat";
    if (std::FILE* f = std::fopen((root + "/in/signal.txt").c_str(), "wb")) {
      std::fwrite(kSignals, 1, sizeof kSignals - 1, f);
      std::fclose(f);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  static auto network = std::make_unique<CTrafficNetwork>();
  static test_settings::ScopedUserSettings settings;  // segment geometry may ask for type defaults
  std::FILE* f = std::fopen(folder.in.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  ReadNetworkFile(*network, folder.in);
  if (test_net::SaveNetwork(*network, folder.out, "fuzz").ok) ReadNetworkFile(*network, folder.out);
  return 0;
}
