#pragma once

// What the fuzz targets of the run inputs share: the sample (examples/sample) loaded once per
// process through the DTA set as the document loads it, in a temporary folder of its own, and the writing of a fuzz
// input as one of its files. Run the targets from the source tree, or with CORVANE_SOURCE_DIR set.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/session/SampleSet.h"

namespace fuzz_sample {

// The loaded sample; the user settings it reads live in a folder of the process's own.
inline session_test::SampleSet& Sample() {
  static std::unique_ptr<session_test::SampleSet> set = [] {
    const std::string home = (std::filesystem::temp_directory_path() / ("corvane_fuzz_home_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
#ifdef CORVANE_FUZZ_SOURCE_DIR
    ::setenv("CORVANE_SOURCE_DIR", CORVANE_FUZZ_SOURCE_DIR, 0);
#endif
    return std::make_unique<session_test::SampleSet>();
  }();
  return *set;
}

// Writes the bytes as the file `path`; false when it cannot be written whole.
inline bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

}  // namespace fuzz_sample
