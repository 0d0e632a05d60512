/*
 * Puts drawn nodes, links and segments into the document's network, and drops the document's
 * references to elements that are about to go. An add takes the first free id, marks it, and hands
 * the element to network_. The Forget functions delete nothing themselves: a node passes the call
 * on to its links, a link to its segments, and a segment clears what is selected on it. They
 * follow pointers into the element, so they have to run while it still exists.
 */
#include "app/ZKTDoc.h"

#include "network/TrafficNetwork.h"

namespace {

constexpr double kDefaultSegmentWidth = 12.0;
constexpr COLORREF kDefaultSegmentColour = 0x808080;

template <class Ref, class T>
void ClearIf(Ref& ref, const T* element) {
  // Compared by address, so a reference to another element stays.
  if (ref.Get() == element) ref.Clear();
}

}  // namespace

CNode* CZKTDoc::AddNodeAt(const CDoublePoint& p, COLORREF colour) {
  CNode node;
  node.id = network_.FirstFreeNodeId();
  network_.MarkNodeId(node.id);
  node.drawRadiusCap = 12;
  node.penColour = colour;
  node.fillColour = colour;
  node.SetPosition(p);
  return network_.AddNode(node);
}

CLink* CZKTDoc::AddLinkBetween(CNodeRef from, CNodeRef to, COLORREF colour) {
  // Refused before an id is marked: a missing end, or a link from a node to itself, uses up no id.
  if (!from || !to || from == to) return nullptr;
  CLink link;
  link.id = network_.FirstFreeLinkId();
  network_.MarkLinkId(link.id);
  link.upstreamNode = from;
  link.downstreamNode = to;
  link.linkType = DefaultLinkType;
  link.colour = colour;
  link.penWidth = 1;
  link.SetDirectionFromPoints(from->GetPosition(), to->GetPosition());
  // AddLink lists the link among its nodes' links: once.
  CLink* stored = network_.AddLink(link);
  // The segment goes to the stored link, not to the local copy, whose segment list nobody would
  // read again.
  AddDefaultSegment(*stored, kDefaultSegmentColour);
  return stored;
}

CSegment* CZKTDoc::AddDefaultSegment(CLink& link, COLORREF colour) {
  const CNodeRef up = link.upstreamNode;
  const CNodeRef down = link.downstreamNode;
  CSegment s;
  s.id = network_.FirstFreeSegmentId();
  network_.MarkSegmentId(s.id);
  // Looked up by id in the network, so the link must have been added before its segment.
  s.link = network_.FindLink(link.id);
  // A missing end node leaves a default point here instead of stopping the add.
  s.leftStart = up ? up->GetPosition() : CDoublePoint{};
  s.leftEnd = down ? down->GetPosition() : CDoublePoint{};
  s.colour = colour;
  s.trafficAttr.type = DefaultLinkType;
  s.ApplyTypeDefaults();
  // Set after the type's defaults, so that 12.0 stands whatever they do to the width.
  s.width = kDefaultSegmentWidth;
  s.curved = false;
  if (s.leftMiddle.x == 0.0 && s.leftMiddle.y == 0.0) {
    s.UpdateStraightGeometry();
  } else {
    s.UpdateArcGeometry();
  }
  CSegment* stored = network_.AddSegment(s);
  link.segments.push_back(stored);
  // Comes after the push, so that the length and the order take in the new segment.
  link.UpdateLengthAndSegmentOrder();
  return stored;
}

void CZKTDoc::AddStraightSegment(const SegmentToolRequest& r) {
  if (!r.link) return;
  // The first drawn segment replaces the link's segments: the selection lets go of them first.
  if (r.link->freshLink)
    for (const CSegmentRef& s : r.link->segments) ForgetSegment(s.Get());
  const int id = network_.FirstFreeSegmentId();
  network_.MarkSegmentId(id);
  network_.CreateStraightSegment(r.link, id, r.start.x, r.start.y, r.end.x, r.end.y, r.append, r.segmentType,
                                 r.colour);
}

void CZKTDoc::AddArcSegment(const SegmentToolRequest& r) {
  if (!r.link) return;
  // The references go before the call below, which may replace the segments they point to.
  if (r.link->freshLink)
    for (const CSegmentRef& s : r.link->segments) ForgetSegment(s.Get());
  const int id = network_.FirstFreeSegmentId();
  network_.MarkSegmentId(id);
  network_.CreateArcSegment(r.link, id, r.start.x, r.start.y, r.through.x, r.through.y, r.end.x, r.end.y, r.append,
                            r.segmentType, r.colour);
}

// ------------------------------------------------------------------------------------------
// References the selection holds to elements about to be deleted

void CZKTDoc::ForgetSegment(const CSegment* segment) {
  if (segment == nullptr) return;
  ClearIf(SelectedSegment, segment);
  // A lane group, lane, sensor or device is matched through the segment it lies on, so it is
  // deselected along with that segment.
  if (SelectedLaneGroup && SelectedLaneGroup->segment.Get() == segment) SelectedLaneGroup.Clear();
  if (SelectedLane && SelectedLane->segment.Get() == segment) SelectedLane.Clear();
  if (FromLane && FromLane->segment.Get() == segment) FromLane.Clear();
  if (ToLane && ToLane->segment.Get() == segment) ToLane.Clear();
  if (SelectedSensor && SelectedSensor->segment.Get() == segment) SelectedSensor.Clear();
  if (SelectedControlDevice && SelectedControlDevice->segment.Get() == segment) SelectedControlDevice.Clear();
}

void CZKTDoc::ForgetLink(const CLink* link) {
  if (link == nullptr) return;
  for (const CSegmentRef& s : link->segments) ForgetSegment(s.Get());
  ClearIf(SelectedLink, link);
  ClearIf(SelectedReverseLink, link);
  ClearIf(FromLink, link);
  ClearIf(ToLink, link);
  // This set holds ids, not references, so ClearIf cannot serve it.
  FinishedLinks.erase(link->id);
}

void CZKTDoc::ForgetNode(const CNode* node) {
  if (node == nullptr) return;
  // Links go in both directions, each with its own segments.
  for (const CLinkRef& l : node->inLinks) ForgetLink(l.Get());
  for (const CLinkRef& l : node->outLinks) ForgetLink(l.Get());
  ClearIf(SelectedNode, node);
  // A zone left without nodes goes with the next topology rebuild.
  if (SelectedZone && SelectedZone.Get() == node->zone.Get()) SelectedZone.Clear();
  // -1 marks an empty slot: {7, 9} becomes {-1, 9} when node 7 goes.
  for (int& id : ScratchNodeIds)
    if (id == node->id) id = -1;
}

void CZKTDoc::ForgetSensor(const CSensor* sensor) { ClearIf(SelectedSensor, sensor); }

void CZKTDoc::ForgetControlDevice(const CControlDevice* device) { ClearIf(SelectedControlDevice, device); }

void CZKTDoc::ForgetZone(const CZone* zone) { ClearIf(SelectedZone, zone); }

// Compares nothing and clears every selection reference at once; FinishedLinks stays as it is.
void CZKTDoc::ForgetSelection() {
  SelectedNode.Clear();
  SelectedLink.Clear();
  SelectedReverseLink.Clear();
  SelectedSegment.Clear();
  SelectedLaneGroup.Clear();
  SelectedLane.Clear();
  SelectedSensor.Clear();
  SelectedControlDevice.Clear();
  SelectedZone.Clear();
  FromLane.Clear();
  ToLane.Clear();
  FromLink.Clear();
  ToLink.Clear();
  ScratchNodeIds = {-1, -1};
}
