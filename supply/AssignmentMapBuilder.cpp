/*
 * Re-chooses packets' routes from path travel times, writing the outcome into the packets
 * themselves. Before departure, a window's packets are gathered from the store, their candidate
 * paths are collected in one batch, and the behaviour model decides packet by packet. En route,
 * one packet's next link and path are settled at the node ahead, from a separate table of times
 * that is kept for one whole second. Init must supply the sources first. Member vectors serve as
 * scratch space, so calls on one builder must not overlap.
 */
#include "supply/AssignmentMapBuilder.h"

#include <cmath>
#include <memory>

#include "core/TimeInterval.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "paths/BehaviorModel.h"
#include "paths/PathTable.h"
#include "supply/PacketStore.h"

void CAssignmentMapBuilder::Init(CPacketStore* store, CBehaviorModel* behaviour, CPathTable* paths,
                                 CTrafficNetwork* network) {
  store_ = store;
  behaviour_ = behaviour;
  paths_ = paths;
  network_ = network;
  pathTimes_.SetSources(paths, network);
  enRouteTimes_.SetSources(paths, network);
  // No step time is negative, so the first en-route choice after Init clears whatever times the
  // earlier sources left.
  enRouteTime_ = -1;
}

// The spans must follow each other without a gap, starting where Reset puts the table. A window of
// 25200 to 26100 gives 24300-25200, 25200-26100 and 26100-27000.
void CAssignmentMapBuilder::PreparePathTimes(int s, int e) {
  const int length = e - s;
  pathTimes_.Reset(s - length);
  BuildPathTimeTable(s - length, s);
  BuildPathTimeTable(s, e);
  BuildPathTimeTable(e, e + length);
}

void CAssignmentMapBuilder::BuildPathTimeTable(int from, int to) { pathTimes_.AppendSpan(from, to, true); }

void CAssignmentMapBuilder::BuildAssignmentMap(const CTimeInterval& window) {
  if (store_ == nullptr) return;
  const int s = window.GetStart().GetSecondsOfDay();
  const int e = window.GetEnd().GetSecondsOfDay();
  PreparePathTimes(s, e);
  const CPacketWindow departures{static_cast<unsigned>(s), static_cast<unsigned>(e)};
  std::unique_ptr<CIterator<CPacket>> packets = store_->SelectPacketsInWindow(departures);
  if (!packets) {
    pathTimes_.Clear();
    return;
  }
  // Every packet's candidates at once (their path times worked out destination by destination),
  // then the choices in store order.
  work_.clear();
  departures_.clear();
  for (packets->First(); !packets->IsDone(); packets->Next()) {
    CPacket& p = *packets->CurrentItem();
    const int m = pathTimes_.MinuteOf(p.DepartureTime);
    if (p.place.holder != nullptr || m < 0 || behaviour_ == nullptr || paths_ == nullptr) continue;
    // Both lists grow together and skipped packets enter neither, so index i means the same packet
    // in work_, departures_ and the batch.
    work_.push_back(&p);
    departures_.push_back({network_ != nullptr ? network_->FindNode(p.OriginNode) : nullptr, p.DestinationNode, m});
  }
  pathTimes_.CollectCandidatesOfDepartures(departures_, batch_);
  for (std::size_t i = 0; i < work_.size(); ++i) {
    // Packet i owns the half-open slice first[i] to first[i + 1], which may be empty.
    candidates_.assign(batch_.candidates.begin() + static_cast<std::ptrdiff_t>(batch_.first[i]),
                       batch_.candidates.begin() + static_cast<std::ptrdiff_t>(batch_.first[i + 1]));
    Decide(*work_[i], s);
  }
  pathTimes_.Clear();
}

CTripContext CAssignmentMapBuilder::ContextOf(const CPacket& packet, int elapsed) {
  CTripContext context;
  context.TravellerAttr3 = packet.TravellerAttr3;
  context.TravellerAttr1 = packet.TravellerAttr1;
  context.TravellerAttr2 = packet.TravellerAttr2;
  context.ReferenceTime = static_cast<std::uint32_t>(std::trunc(packet.ExpectedArrivalTime));
  // Not yet departed: nothing has elapsed.
  context.ElapsedTime = elapsed > 0 ? elapsed : 0;
  // The packet counts its path from 1, the model from 0.
  context.CurrentPathIndex = packet.FirstPath - 1;
  context.CurrentFirstLink = packet.FirstLink;
  context.DestinationNode = packet.DestinationNode;
  return context;
}

// Reads pathTimes_ without filling it, so PreparePathTimes must come first; BuildAssignmentMap
// leaves the table cleared. An unknown origin still reaches Decide, with no candidates.
void CAssignmentMapBuilder::UpdatePacketChoice(CPacket& packet, int s, int /*e*/) {
  if (behaviour_ == nullptr || paths_ == nullptr) return;
  const int m = pathTimes_.MinuteOf(packet.DepartureTime);
  if (m < 0) return;
  candidates_.clear();
  if (const CNode* origin = network_ != nullptr ? network_->FindNode(packet.OriginNode) : nullptr)
    pathTimes_.CollectCandidatesOfMinute(*origin, packet.DestinationNode, m, candidates_);
  Decide(packet, s);
}

void CAssignmentMapBuilder::Decide(CPacket& packet, int s) {
  const int d = packet.DestinationNode;
  // A packet leaving after s gives a negative difference, which ContextOf turns into 0.
  const CTripContext context = ContextOf(packet, static_cast<int>(std::trunc(s - packet.DepartureTime)));
  // The previous, the current and the next departure window all see the times of the packet's own
  // minute.
  windows_.resize(3);
  for (std::vector<CPathCandidate>& w : windows_) w = candidates_;
  const std::pair<int, int> current{packet.FirstLink, packet.FirstPath - 1};
  const CTravelDecision decision = behaviour_->ComputeUtilities(context, current, kOutsideTravelTime, windows_);
  // A kept path comes back as the index it was given, a new one by its number.
  const bool kept = decision.FirstLink == current.first && decision.PathNumber == current.second;
  // FirstPath 3 goes to the model as index 2; if the same link comes back with 2, the packet keeps
  // 3. A different link with 2 means path number 2 and is stored as it is.
  const int number = kept ? packet.FirstPath : decision.PathNumber;
  packet.FirstLink = decision.FirstLink;
  packet.CurrentLink = decision.FirstLink;
  packet.FirstPath = number;
  packet.CurrentPath = number;
  const CPathPair next = paths_->GetPathPair(packet.CurrentLink, d, packet.CurrentPath - 1);
  packet.NextLink = next.nextLink;
  packet.NextPath = next.nextPath;
}

void CAssignmentMapBuilder::ChooseEnRoute(CPacket& packet, double a, double b) {
  if (paths_ == nullptr || network_ == nullptr) return;
  const int d = packet.DestinationNode;
  // A missing continuation is filled from the path table first, because the current path is the
  // yardstick for the candidates below.
  if (packet.NextLink < 0 || packet.NextPath < 1) {
    const CPathPair next = paths_->GetPathPair(packet.CurrentLink, d, packet.CurrentPath - 1);
    packet.NextLink = next.nextLink;
    packet.NextPath = next.nextPath;
  }
  const CLink* link = network_->FindLink(packet.CurrentLink);
  if (link == nullptr || !link->downstreamNode) return;
  const CNode& node = *link->downstreamNode;
  // The trip ends at this node: link -1 and path 0 stand for no continuation.
  if (node.id == d) {
    packet.NextLink = -1;
    packet.NextPath = 0;
    return;
  }
  const double mid = (a + b) / 2.0;
  const int t = static_cast<int>(std::trunc(mid));
  // The times of one movement step are kept for its packets, no longer.
  if (t != enRouteTime_) {
    enRouteTimes_.Clear();
    enRouteTime_ = t;
  }
  const double currentLength = paths_->GetPathRecord(packet.NextLink, packet.NextPath - 1, d).length;
  const double currentTime = enRouteTimes_.PathTravelTime(d, packet.NextLink, packet.NextPath - 1, t);
  const CTripContext context = ContextOf(packet, static_cast<int>(std::trunc(std::abs(mid - packet.DepartureTime))));

  enRouteTimes_.CollectCandidatesAt(node, d, t, candidates_);
  // Both tests are strict, so a tie survives. Against a current path of length 5 and time 300, a
  // candidate of 6 and 320 goes, while 6 and 280 or 4 and 320 stay.
  std::erase_if(candidates_, [&](const CPathCandidate& c) {
    return c.length > currentLength && c.travelTime > currentTime;  // longer and slower: never offered
  });
  // With nothing to weigh, the continuation already in the packet stands.
  if (candidates_.empty() || behaviour_ == nullptr) return;
  const CRouteChoice choice =
      behaviour_->ComputeLogitChoice(context, {packet.NextLink, packet.NextPath - 1}, candidates_);
  // A negative link means the model chose none, so the packet follows its current path's own
  // continuation.
  if (choice.firstLink < 0) {
    const CPathPair next = paths_->GetPathPair(packet.CurrentLink, d, packet.CurrentPath - 1);
    packet.NextLink = next.nextLink;
    packet.NextPath = next.nextPath;
  } else {
    packet.NextLink = choice.firstLink;
    packet.NextPath = choice.pathNumber;
  }
}
