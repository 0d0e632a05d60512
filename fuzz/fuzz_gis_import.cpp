// Fuzz target: the GIS intermediate-format import (lexer, parser, extents) on arbitrary bytes.
//
// Run with -close_fd_mask=2: the reader writes every grammar error to stderr.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "netfiles/GisNetworkImport.h"
#include "network/TrafficNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/corvane_fuzz_gis_" + std::to_string(::getpid()) + ".dat";
  static auto network = std::make_unique<CTrafficNetwork>();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;
  ImportGisNetwork(*network, path);
  return 0;
}
