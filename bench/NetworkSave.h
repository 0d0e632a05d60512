#pragma once

// A network saved for a benchmark the way the document saves it: prepared (renumbered, the
// topology rebuilt), then the network file and signal.txt written together (the tests' helper).
// Nothing else beside it is written.

#include "tests/netfiles/NetworkSave.h"

namespace bench_files {

using test_net::SaveNetwork;

}  // namespace bench_files
