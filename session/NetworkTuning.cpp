/*
 * Keeps a copy of the tuning values by element id, counts how far a network has moved from it, and
 * puts the values back. The constructor fills three lists, which Compare reads and Restore writes
 * to the network. Elements are looked up again by id on each call, so no pointer into the network
 * is held between calls. Compare must come before Restore, which gives the snapshot's plans away.
 */
#include "session/NetworkTuning.h"

#include "network/LaneGroup.h"
#include "network/NetworkElementObserver.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"

namespace session {

CNetworkTuning::CNetworkTuning(const CTrafficNetwork& network) {
  segments_.reserve(network.Segments().size());
  for (const CSegment& s : network.Segments()) segments_.emplace_back(s.id, s.trafficAttr);
  saturationFlows_.reserve(network.LaneGroups().size());
  for (const CLaneGroup& g : network.LaneGroups()) saturationFlows_.emplace_back(g.id, g.saturationFlow);
  plans_.reserve(network.SignalControllers().size());
  for (const CSignalController& c : network.SignalControllers()) plans_.emplace_back(c.id, c.plans);
}

CTuningChanges CNetworkTuning::Compare(const CTrafficNetwork& network) const {
  CTuningChanges changes;
  for (const auto& [id, attr] : segments_)
    if (const CSegment* s = network.FindSegment(id); s != nullptr && !(s->trafficAttr == attr)) ++changes.segments;
  // The flow was copied, not recomputed, so an exact comparison is enough: any difference is a
  // change.
  for (const auto& [id, flow] : saturationFlows_)
    if (const CLaneGroup* g = network.FindLaneGroup(id); g != nullptr && g->saturationFlow != flow) ++changes.laneGroups;
  for (const auto& [id, plans] : plans_) {
    const CSignalController* c = network.FindSignalController(id);
    if (c == nullptr) continue;
    int changed = 0;
    // This loop finds plans retimed or removed, the next one plans added. With starts 0 and 25200
    // in the snapshot, and 0 retimed, 25200 gone and 61200 new in the network, `changed` becomes
    // 3, while the controller counts once.
    for (const auto& [start, phases] : plans) {
      const auto now = c->plans.find(start);
      if (now == c->plans.end() || !(now->second == phases)) ++changed;
    }
    for (const auto& [start, phases] : c->plans)
      if (plans.count(start) == 0) ++changed;
    if (changed == 0) continue;
    ++changes.controllers;
    changes.plans += changed;
  }
  return changes;
}

void CNetworkTuning::Restore(CTrafficNetwork& network) noexcept {
  for (const auto& [id, attr] : segments_) {
    CSegment* s = network.FindSegment(id);
    if (s == nullptr || s->trafficAttr == attr) continue;
    // The value is set before ElementEdited is called, so the element handed over already holds
    // the restored one.
    s->trafficAttr = attr;
    network.ElementEdited(ENetworkElementKind::kSegment, *s);
  }
  for (const auto& [id, flow] : saturationFlows_) {
    CLaneGroup* g = network.FindLaneGroup(id);
    if (g == nullptr || g->saturationFlow == flow) continue;
    g->saturationFlow = flow;
    network.ElementEdited(ENetworkElementKind::kLaneGroup, *g);
  }
  // The loop variable is not const because the swap works on the snapshot's own maps.
  for (auto& [id, plans] : plans_) network.SwapSignalPlans(network.FindSignalController(id), plans);
}

std::string TuningChangesText(const CTuningChanges& changes, const char* what) {
  if (!changes.Any()) return platform::Utf8ToGbk("路网未改变");
  std::string parts;
  const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : "、") + part; };
  if (changes.segments > 0) add(platform::FormatC("%d 个节段的速度-密度参数", changes.segments));
  if (changes.laneGroups > 0) add(platform::FormatC("%d 个车道组的饱和流率", changes.laneGroups));
  // Testing the plans is enough: Compare raises the controller count only together with the plan
  // count.
  if (changes.plans > 0) add(platform::FormatC("%d 个信号控制器的 %d 个配时方案", changes.controllers, changes.plans));
  return platform::Utf8ToGbk("路网中 " + parts + "已改为" + what);
}

}  // namespace session
