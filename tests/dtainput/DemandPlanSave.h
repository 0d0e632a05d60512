#pragma once

// The demand editor's plan written as the owner of the files beside a network writes it: every
// file of the plan in one save, or none. For the tests of the layers below that owner.

#include <string>
#include <vector>

#include "dtainput/DemandFileEdits.h"
#include "platform/AtomicSave.h"

namespace test_demand {

struct Saved {
  bool ok = true;
  std::vector<std::string> written;
  std::vector<CDemandFileEdits::Pair> addedPairs;
  std::string problem;  // GBK
};

inline Saved SaveDemandEdits(const COdPairFiles& files, const CDemandFileEdits& total, const CDemandFileEdits& truck) {
  const CDemandEditsPlan plan = PlanDemandEdits(files, total, truck);
  Saved saved{plan.ok, {}, plan.addedPairs, plan.problem};
  if (!plan.ok || plan.files.empty()) return saved;
  platform::AtomicSave save;
  for (const CDemandEditsPlan::File& file : plan.files) {
    file.write(save.Open(file.path));
    saved.written.push_back(file.path);
  }
  if (!save.Commit()) {
    saved.ok = false;
    saved.written.clear();
    saved.problem = save.FailedTarget() + ": " + save.Error();
  }
  return saved;
}

}  // namespace test_demand
