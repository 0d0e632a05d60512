#pragma once

#include <optional>

#include "tollod/TollRouteLength.h"

class CPathTable;

// Path lengths from the path table: the shortest of the paths it holds from the origin node to
// the destination (CPathTable::FindBestPath). Two nodes are not joined when the table has no
// paths towards the destination or none of them starts at the origin.
class CPathTableRouteLength : public ITollRouteLength {
 public:
  explicit CPathTableRouteLength(const CPathTable& table) : table_(table) {}
  std::optional<double> BestPathLength(int originNode, int destinationNode) override;

 private:
  const CPathTable& table_;
};
