// Cascading deletes: each delete takes the stored element by address, deletes what cannot live
// without it, removes every reference that other elements hold to it, then releases its id,
// drops its index entry and erases it from its list.

#include <algorithm>
#include <vector>

#include "network/TrafficNetwork.h"
#include "network/TrafficNetworkStore.h"

using network_detail::ContainsRef;
using network_detail::RemoveRef;
using network_detail::StoreLocate;

namespace {

using Kind = ENetworkElementKind;

constexpr int kDeviceControllerOffset = CControlDevice::kSignalControllerIdOffset;

// Calls `visit` with each segment whose lanes may lead into `segment`'s: the segment before it in
// its link, or the last segments of the links entering its link's upstream node. Takes no memory:
// a delete made while the system refuses memory (a merge undoing a simulation's split) still runs.
template <class Visit>
void ForEachSegmentLeadingInto(const CSegment& segment, Visit visit) {
  if (CSegment* previous = segment.GetPreviousSegment().Get()) {
    visit(previous);
  } else if (const CLink* link = segment.link.Get(); link && link->upstreamNode) {
    for (const CLinkRef& in : link->upstreamNode->inLinks)
      if (CSegment* last = in ? in->GetLastSegment() : nullptr) visit(last);
  }
}

// Runs `deleteFirst` on the first entry of `refs` until it is empty. A delete that does not take
// its element out of `refs` (the element names another owner than the one whose vector we walk)
// would otherwise loop for ever: such an entry is dropped here after its delete.
template <class Ref, class Delete>
void DeleteAllFront(std::vector<Ref>& refs, Delete deleteFirst) {
  while (!refs.empty()) {
    auto* element = refs.front().Get();
    if (element == nullptr) {
      refs.erase(refs.begin());
      continue;
    }
    deleteFirst(element);
    if (!refs.empty() && refs.front().Get() == element) RemoveRef(refs, element);
  }
}

}  // namespace

std::vector<CLoader*> CTrafficNetwork::LoadersOfNode(const CNode* node) const {
  std::vector<CLoader*> out;
  if (node == nullptr) return out;
  auto it = loaderIndex.find(node->id);
  if (it != loaderIndex.end() && it->second->node.Get() == node) out.push_back(&*it->second);
  for (const auto& [loader, pos] : shadowLoaders_)
    if (loader->node.Get() == node) out.push_back(&*pos);
  return out;
}

void CTrafficNetwork::EraseSignalControllerOnly(CSignalController* controller) {
  if (auto pos = StoreLocate(ControllerStore(), controller)) {
    idPools->ReleaseSignalControllerId(controller->id);
    EraseElement(ControllerStore(), *pos, Kind::kSignalController);
  }
}

void CTrafficNetwork::EraseControlDeviceOnly(CControlDevice* device) {
  if (auto pos = StoreLocate(DeviceStore(), device)) {
    idPools->ReleaseControlDeviceId(device->id);
    EraseElement(DeviceStore(), *pos, Kind::kControlDevice);
  }
}

void CTrafficNetwork::EraseLoaderOnly(CLoader* loader) {
  if (auto pos = StoreLocate(LoaderStore(), loader)) EraseElement(LoaderStore(), *pos, Kind::kLoader);
}

void CTrafficNetwork::ScrubSegmentMovements(const CSegment* segment) {
  TouchDetails();
  if (segment == nullptr || signalControllers.empty()) return;
  // A segment controller's movements run from its segment into the next one: the segment before
  // this one in its link, or the last segment of a link entering the link's upstream node. Walked
  // without taking memory, as a lane's neighbours are.
  const auto scrubControllersOf = [this, segment](const CSegment* u) {
    for (const CControlDeviceRef& d : u->devices) {
      if (!d || d->type != CControlDevice::kMultiPeriodSignal) continue;
      CSignalController* c = FindSignalController(d->id + kDeviceControllerOffset);
      if (c == nullptr) continue;
      for (auto& [start, phases] : c->plans) {
        for (auto& [number, phase] : phases) {
          std::erase_if(phase.segmentMovements, [segment](const CSegmentMovement& m) {
            return m.first.Get() == segment || m.second.Get() == segment;
          });
        }
      }
    }
  };
  ForEachSegmentLeadingInto(*segment, scrubControllersOf);
  scrubControllersOf(segment);
}

void CTrafficNetwork::DeleteNode(CNode* node) {
  if (node == nullptr) return;
  CRemovalBatch batch(*this);
  DeleteNodeTurnLines(node);

  // Each link delete takes the link out of the node's lists; a link that starts and ends here
  // is gone from both after its first delete.
  const std::vector<CLinkRef> in = node->inLinks;
  for (const CLinkRef& l : in)
    if (ContainsRef(node->inLinks, l.Get())) DeleteLink(l.Get());
  const std::vector<CLinkRef> out = node->outLinks;
  for (const CLinkRef& l : out)
    if (ContainsRef(node->outLinks, l.Get())) DeleteLink(l.Get());

  // Zones assigned by area can overlap, so a node may sit in the lists of several zones besides
  // the one it names; none of them may keep it. Zones are few, so the walk is cheap.
  for (CZone& z : zones)
    if (RemoveRef(z.nodes, node)) NoteChanged(Kind::kZone, &z);
  for (CLoader* loader : LoadersOfNode(node)) DeleteLoader(loader);
  if (CSignalController* c = FindSignalController(node->signalControllerId)) DeleteSignalController(c);

  if (auto pos = StoreLocate(NodeStore(), node)) {
    idPools->ReleaseNodeId(node->id);
    EraseElement(NodeStore(), *pos, Kind::kNode);
  }
}

void CTrafficNetwork::DeleteLink(CLink* link) {
  if (link == nullptr) return;
  CRemovalBatch batch(*this);

  // Turn prohibitions into or out of the link.
  std::vector<CTurnProhibitorPosition> prohibitions;
  for (auto* index : {&turnProhibitorIndex, &turnProhibitorsByToLink_}) {
    auto [first, last] = index->equal_range(link->id);
    for (auto it = first; it != last; ++it)
      if (std::find(prohibitions.begin(), prohibitions.end(), it->second) == prohibitions.end())
        prohibitions.push_back(it->second);
  }
  for (CTurnProhibitorPosition p : prohibitions) EraseTurnProhibitor(p);

  if (CLink* reverse = link->reverseLink.Get()) {
    reverse->reverseLink.Clear();
    NoteChanged(Kind::kLink, reverse);
  }
  // Any other link that took this one as its reverse enters the upstream node.
  if (link->upstreamNode) {
    for (const CLinkRef& l : link->upstreamNode->inLinks) {
      if (l && l->reverseLink.Get() == link) {
        l->reverseLink.Clear();
        NoteChanged(Kind::kLink, l.Get());
      }
    }
  }

  for (CNode* end : {link->upstreamNode.Get(), link->downstreamNode.Get()}) {
    if (end == nullptr) continue;
    end->turnLinesDirty = true;
    DeleteNodeTurnLines(end);
  }

  const std::vector<CSegmentRef> segs = link->segments;
  for (const CSegmentRef& s : segs)
    if (ContainsRef(link->segments, s.Get())) DeleteSegment(s);
  link->segments.clear();

  // Lanes that still list the link as reachable without a lane into it (lanes read that way from
  // a file, or a link without lanes) must not keep the address.
  if (link->upstreamNode)
    for (const CLinkRef& in : link->upstreamNode->inLinks)
      if (CSegment* last = in ? in->GetLastSegment() : nullptr)
        for (const CLaneRef& lane : last->lanes)
          if (lane) RemoveRef(lane->reachableLinks, link);

  if (CNode* up = link->upstreamNode.Get()) {
    RemoveRef(up->outLinks, link);
    NoteChanged(Kind::kNode, up);
    if (CSignalController* c = FindSignalController(up->signalControllerId)) DeleteSignalController(c);
  }
  if (CNode* down = link->downstreamNode.Get()) {
    RemoveRef(down->inLinks, link);
    NoteChanged(Kind::kNode, down);
    if (CSignalController* c = FindSignalController(down->signalControllerId)) DeleteSignalController(c);
  }

  if (auto pos = StoreLocate(LinkStore(), link)) {
    idPools->ReleaseLinkId(link->id);
    EraseElement(LinkStore(), *pos, Kind::kLink);
  }
}

void CTrafficNetwork::DeleteSegment(CSegmentRef segmentRef) {
  CSegment* segment = segmentRef.Get();
  const auto pos = StoreLocate(SegmentStore(), segment);
  if (!pos) return;
  CRemovalBatch batch(*this);

  DeleteAllFront(segment->sensors, [this](CSensor* e) { DeleteSensor(e); });
  DeleteAllFront(segment->devices, [this](CControlDevice* d) { DeleteControlDevice(d); });
  DeleteAllFront(segment->lanes, [this](CLane* a) { DeleteLane(a); });
  DeleteAllFront(segment->laneGroups, [this](CLaneGroup* g) { DeleteLaneGroup(g); });

  ScrubSegmentMovements(segment);
  if (CLink* link = segment->link.Get()) {
    RemoveRef(link->segments, segment);
    NoteChanged(Kind::kLink, link);
  }

  idPools->ReleaseSegmentId(segment->id);
  EraseElement(SegmentStore(), *pos, Kind::kSegment);
}

void CTrafficNetwork::DeleteLaneGroup(CLaneGroup* group) {
  if (group == nullptr) return;
  CRemovalBatch batch(*this);
  if (CSegment* s = group->segment.Get()) {
    RemoveRef(s->laneGroups, group);
    s->laneGroupCount = static_cast<std::int16_t>(s->laneGroups.size());
    for (const CLaneRef& lane : s->lanes)
      if (lane && lane->laneGroup.Get() == group) lane->laneGroup.Clear();
    NoteChanged(Kind::kSegment, s);
  }
  for (const CLaneRef& lane : group->lanes)
    if (lane) lane->laneGroup.Clear();

  // The id stays taken until a save numbers the lane groups afresh, as a sensor's does: the
  // lane-group flows pair with lane groups by id, and a group made later must not take over those
  // of the one deleted.
  if (auto pos = StoreLocate(LaneGroupStore(), group)) EraseElement(LaneGroupStore(), *pos, Kind::kLaneGroup);
}

void CTrafficNetwork::DeleteLane(CLaneRef laneRef) {
  CLane* lane = laneRef.Get();
  if (lane == nullptr) return;
  CRemovalBatch batch(*this);
  CSegment* segment = lane->segment.Get();
  CLink* link = segment ? segment->link.Get() : nullptr;

  const auto dropConnectionsFrom = [&](CLane* up) {
    RemoveRef(up->downstreamLanes, lane);
    // The link stays reachable while another connection still leads into it; a lane that lists
    // it without any connection into it loses it as well.
    const bool stillLeadsIntoLink =
        std::any_of(up->downstreamLanes.begin(), up->downstreamLanes.end(), [link](const CLaneRef& d) {
          return d && d->segment && d->segment->link.Get() == link;
        });
    if (!stillLeadsIntoLink) RemoveRef(up->reachableLinks, link);
  };
  if (segment != nullptr) {
    ForEachSegmentLeadingInto(*segment, [&](CSegment* u) {
      for (const CLaneRef& ur : u->lanes)
        if (ur) dropConnectionsFrom(ur.Get());
    });
  }
  // Connections between lanes farther apart (a file may connect any two lanes), both ways.
  if (!distantConnections_.empty()) {
    const auto [first, last] = distantConnections_.equal_range(lane);
    for (auto it = first; it != last; ++it) dropConnectionsFrom(it->second);
    distantConnections_.erase(lane);
    for (auto it = distantConnections_.begin(); it != distantConnections_.end();)
      it = it->second == lane ? distantConnections_.erase(it) : std::next(it);
  }

  if (lane->laneGroup) RemoveRef(lane->laneGroup->lanes, lane);
  if (segment != nullptr) {
    RemoveRef(segment->lanes, lane);
    NoteChanged(Kind::kSegment, segment);
    // Detectors and devices placed on the lane now cover the whole segment.
    for (const CSensorRef& e : segment->sensors) {
      if (e && e->lane.Get() == lane) {
        e->lane.Clear();
        NoteChanged(Kind::kSensor, e.Get());
      }
    }
    for (const CControlDeviceRef& d : segment->devices) {
      if (d && d->lane.Get() == lane) {
        d->lane.Clear();
        NoteChanged(Kind::kControlDevice, d.Get());
      }
    }
  }

  if (auto pos = StoreLocate(LaneStore(), lane)) {
    idPools->ReleaseLaneId(lane->id);
    EraseElement(LaneStore(), *pos, Kind::kLane);
  }
}

void CTrafficNetwork::DeleteSensor(CSensor* sensor) {
  if (sensor == nullptr) return;
  CRemovalBatch batch(*this);
  if (CSegment* s = sensor->segment.Get()) {
    RemoveRef(s->sensors, sensor);
    NoteChanged(Kind::kSegment, s);
  }
  // The id stays taken until a save numbers the sensors afresh: the observations (the input files
  // and the values typed in) pair with sensors by id, and a sensor drawn later must not take over
  // those of the one deleted.
  if (auto pos = StoreLocate(SensorStore(), sensor)) EraseElement(SensorStore(), *pos, Kind::kSensor);
}

void CTrafficNetwork::DeleteControlDevice(CControlDevice* device) {
  if (device == nullptr) return;
  CRemovalBatch batch(*this);
  if (CSegment* s = device->segment.Get()) {
    RemoveRef(s->devices, device);
    NoteChanged(Kind::kSegment, s);
  }
  // The timing of a multi-period signal device lives in the controller device id + 80000.
  if (CSignalController* c = FindSignalController(device->id + kDeviceControllerOffset)) EraseSignalControllerOnly(c);
  EraseControlDeviceOnly(device);
}

void CTrafficNetwork::DeleteSignalController(CSignalController* controller) {
  if (controller == nullptr) return;
  CRemovalBatch batch(*this);
  // The signal device of a segment controller goes with it: a device left in the network with
  // no segment listing it would outlive its segment and point at freed memory.
  CControlDevice* device = nullptr;
  if (controller->typeCode == CSignalController::kSegmentController && controller->segment) {
    CSegment* s = controller->segment.Get();
    for (const CControlDeviceRef& d : s->devices) {
      if (d && d->type == CControlDevice::kMultiPeriodSignal &&
          d->id + kDeviceControllerOffset == controller->id) {
        device = d.Get();
        break;
      }
    }
    if (device != nullptr) RemoveRef(s->devices, device);
    NoteChanged(Kind::kSegment, s);
  } else if (controller->node) {
    controller->node->signalControllerId = -1;
    NoteChanged(Kind::kNode, controller->node.Get());
  }
  EraseSignalControllerOnly(controller);
  if (device != nullptr) EraseControlDeviceOnly(device);
}

void CTrafficNetwork::DeleteLoader(CLoader* loader) {
  if (loader == nullptr) return;
  CRemovalBatch batch(*this);
  if (CNode* node = loader->node.Get(); node && node->zone) {
    RemoveRef(node->zone->nodes, node);
    NoteChanged(Kind::kZone, node->zone.Get());
  }
  EraseLoaderOnly(loader);
}

void CTrafficNetwork::DeleteZone(CZone* zone) {
  if (zone == nullptr) return;
  CRemovalBatch batch(*this);
  for (const CNodeRef& n : zone->nodes) {
    if (!n) continue;
    n->zone.Clear();
    NoteChanged(Kind::kNode, n.Get());
    for (CLoader* loader : LoadersOfNode(n.Get())) EraseLoaderOnly(loader);
  }
  if (auto pos = StoreLocate(ZoneStore(), zone)) {
    idPools->ReleaseZoneId(zone->id);
    EraseElement(ZoneStore(), *pos, Kind::kZone);
  }
}

std::vector<CSegment*> CTrafficNetwork::SegmentsLeadingInto(const CSegment& segment) {
  std::vector<CSegment*> upstream;
  ForEachSegmentLeadingInto(segment, [&upstream](CSegment* u) { upstream.push_back(u); });
  return upstream;
}

void CTrafficNetwork::AddLaneConnection(CLane* upstream, CLane* downstream) {
  if (upstream == nullptr || downstream == nullptr) return;
  TouchDetails();
  upstream->downstreamLanes.push_back(downstream);
  const CLinkRef upLink = upstream->GetLink();
  const CLinkRef downLink = downstream->GetLink();
  if (upLink && downLink && upLink->id != downLink->id &&
      std::find(upstream->reachableLinks.begin(), upstream->reachableLinks.end(), downLink) ==
          upstream->reachableLinks.end())
    upstream->reachableLinks.push_back(downLink);
  const CSegment* from = upstream->segment.Get();
  const CSegment* to = downstream->segment.Get();
  if (from == nullptr || to == nullptr) return;
  // Whether the neighbour walk of a lane delete (SegmentsLeadingInto) finds the upstream lane,
  // without making its list: a file has hundreds of thousands of connections.
  bool found = false;
  if (const CSegment* previous = to->GetPreviousSegment().Get()) {
    found = previous == from;
  } else if (const CLink* link = to->link.Get(); link && link->upstreamNode) {
    for (const CLinkRef& in : link->upstreamNode->inLinks)
      if (in && in->GetLastSegment() == from) found = true;
  }
  if (!found) distantConnections_.emplace(downstream, upstream);
}

void CTrafficNetwork::RemoveLaneConnection(CLane* upstream, CLane* downstream) {
  if (upstream == nullptr || downstream == nullptr) return;
  auto& down = upstream->downstreamLanes;
  const auto it = std::find(down.begin(), down.end(), CLaneRef(downstream));
  if (it == down.end()) return;
  TouchDetails();
  down.erase(it);
  // The downstream link stays reachable while another connection leads into it.
  const CLinkRef downLink = downstream->GetLink();
  const CLinkRef upLink = upstream->GetLink();
  if (downLink && upLink && upLink->id != downLink->id &&
      std::none_of(down.begin(), down.end(), [&downLink](const CLaneRef& d) { return d && d->GetLink() == downLink; }))
    std::erase(upstream->reachableLinks, downLink);
  const auto [first, last] = distantConnections_.equal_range(downstream);
  for (auto at = first; at != last; ++at) {
    if (at->second != upstream) continue;
    distantConnections_.erase(at);
    break;
  }
}

void CTrafficNetwork::DropSignalControllers() {
  CRemovalBatch batch(*this);
  TouchDetails();
  while (!signalControllers.empty()) EraseSignalControllerOnly(&signalControllers.front());
}
