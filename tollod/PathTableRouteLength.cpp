#include "tollod/PathTableRouteLength.h"

#include <vector>

#include "paths/PathTable.h"

std::optional<double> CPathTableRouteLength::BestPathLength(int originNode, int destinationNode) {
  std::vector<int> links;
  const double length = table_.FindBestPath(originNode, destinationNode, links);
  // The table answers 0 without a path for nodes it cannot join and 1e8 when no path is found.
  if (links.empty()) return std::nullopt;
  return length;
}
