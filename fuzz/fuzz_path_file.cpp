// Fuzz target: paths.dat on arbitrary bytes against the sample's network. For a file that does not
// fit the path sets are generated again (the file stays: keeping it is the writer's); then the
// records are built and every set of every destination is walked.
// Seed: fuzz/seeds/paths.dat (the sample's generated file). Run with -close_fd_mask=2.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSample.h"
#include "paths/PathTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session_test::SampleSet& set = fuzz_sample::Sample();
  const std::string path = set.folder.Path("paths.dat");
  if (!fuzz_sample::WriteInput(path, data, size)) return 0;
  CPathTable table;
  table.SetThreadCount(1);
  table.SetInputs(&set.params(), &set.linkTimes(), &set.graph(), &set.demand());
  table.ReadPathFile(path);
  table.BuildIndexes();
  std::vector<int> links;
  for (int d : table.GetDestinations()) {
    const CDestinationPaths* paths = table.FindDestination(d);
    for (int l = 0; paths != nullptr && l < paths->GetLinkCount(); ++l) {
      for (int k = 0; k < paths->GetSetSize(l); ++k) table.ExpandPath(l, d, k, links);
      table.CollectOdPaths(l, d, set.Start());
    }
  }
  return 0;
}
