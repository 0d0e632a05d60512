/*
 * Turns the paths from an origin node to a destination node into logit shares, and those shares
 * into the part of a departure interval that passes a point within a time window. The table holds
 * one choice set at a time: SelectChoiceSet replaces it, and the share and probability methods
 * read it, so selection comes first.
 */
#include <algorithm>
#include <cmath>

#include "network/TrafficNetwork.h"
#include "paths/FastExp.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"

namespace {
constexpr int kOffRampClass = 2;
}

void CPathTable::FreeChoiceSet() { choiceSet_.reset(); }

void CPathTable::SelectChoiceSet(int originNode, int destinationNode, int t) {
  FreeChoiceSet();
  choiceSet_ = BuildChoiceSet(originNode, destinationNode, t);
}

// Null means a negative node or an unknown destination; a known destination without candidates
// gives an empty set.
std::unique_ptr<std::vector<CPathCandidate>> CPathTable::BuildChoiceSet(int originNode, int destinationNode,
                                                                        int t) const {
  if (originNode < 0 || destinationNode < 0 || !HasDestination(destinationNode)) return nullptr;
  auto set = std::make_unique<std::vector<CPathCandidate>>();
  CollectNodeCandidates(originNode, destinationNode, *set);
  for (CPathCandidate& c : *set) {
    c.travelTime = GetPathTravelTime(c.firstLink, destinationNode, c.pathIndex, t);
    SetTravelSeconds(c);
    // Seconds, not metres, taken at the same t as travelTime because ComputeChoiceShares subtracts
    // one from the other.
    c.class2Length = GetClassTravelTime(c.firstLink, kOffRampClass, destinationNode, c.pathIndex, t);
  }
  return set;
}

std::vector<double> CPathTable::ComputeChoiceShares() const {
  if (!choiceSet_) return {};
  return ComputeChoiceShares(*choiceSet_);
}

std::vector<double> CPathTable::ComputeChoiceShares(const std::vector<CPathCandidate>& set) const {
  std::vector<double> shares;
  ComputeChoiceShares(set, shares);
  return shares;
}

void CPathTable::ComputeChoiceShares(const std::vector<CPathCandidate>& set, std::vector<double>& shares) const {
  shares.clear();
  double sum = 0.0;
  for (const CPathCandidate& c : set) {
    const double offRamp = c.class2Length;
    // With a travel time of 100, 20 of it on off-ramps, and beta2_ 1.5, beta1_ multiplies 80 + 30
    // = 110.
    const double v = beta1_ * ((c.travelTime - offRamp) + beta2_ * offRamp) + beta3_ * c.largestAngleTurns + c.commonality;
    shares.push_back(FastExp(v));
    sum += shares.back();
  }
  // A zero sum, as when every exponential underflows, gives zero shares instead of a division by
  // zero.
  for (double& s : shares) s = sum > 0.0 ? s / sum : 0.0;
}

double CPathTable::ComputeChoiceProbabilities(int /*originZone*/, int destinationZone, int a, int b, int c, int e,
                                              int targetLink, double fraction) const {
  const CTrafficNetwork* network = graph_ == nullptr ? nullptr : graph_->GetNetwork();
  const CZone* zone = network == nullptr ? nullptr : network->FindZone(destinationZone);
  if (zone == nullptr || zone->nodes.empty() || !zone->nodes.front()) return 0.0;
  // The zone's first node stands for the zone, so the selected set must lead to that node for its
  // path indices to fit.
  const int destination = zone->nodes.front()->id;
  if (!choiceSet_) return 0.0;

  const std::vector<double> shares = ComputeChoiceShares();
  double result = 0.0;
  for (std::size_t j = 0; j < choiceSet_->size(); ++j) {
    const CPathCandidate& candidate = (*choiceSet_)[j];
    // A path that does not pass the point carries none of the departures past it; the others
    // still count.
    const double first = GetTravelTimeToLink(candidate.firstLink, targetLink, fraction, destination, candidate.pathIndex, a);
    if (first <= 0.0) continue;
    const double last = GetTravelTimeToLink(candidate.firstLink, targetLink, fraction, destination, candidate.pathIndex, b);
    if (last <= 0.0) continue;
    // A departure at 600 that needs 45.8 seconds reaches the point at 645.
    const int x1 = static_cast<int>(std::trunc(a + first));
    const int x2 = static_cast<int>(std::trunc(b + last));
    // Shares of skipped paths are not redistributed, so the result can stay below 1.
    result += OverlapFraction(c, e, x1, x2) * shares[j];
  }
  return result;
}
