// The network view's editing tools, driven by clicks and keys on a shown view: drawing nodes,
// links, segments and zones, lane connections, link numbering, the property dialogs the view
// owns and deleting what they show.
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "bench/GridNetwork.h"
#include "dialogs/DlgLaneGroup.h"
#include "dialogs/DlgNode.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgSegment.h"
#include "dialogs/HorzExtentListBox.h"
#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

// A view of 600 x 400 pixels showing the world origin in its middle at 4 pixels per metre, with
// nothing drawn yet.
struct EditView : ShownView {
  DisplaySettingsGuard displays;
  EditView() : ShownView(600, 400) {
    view->Scale = 0.25;
    view->m_ptCentre = {0.0, 0.0};
    view->OnUpdate();
  }
  QPoint At(double x, double y) const { return view->WorldToWindow({x, y}); }
  void ClickAt(double x, double y, Qt::KeyboardModifiers m = Qt::NoModifier) const { Click(Client(), At(x, y), Qt::LeftButton, m); }
  void DoubleClickAt(double x, double y) const {
    ClickAt(x, y);
    SendMouse(Client(), QEvent::MouseButtonDblClick, At(x, y), Qt::LeftButton);
    SendMouse(Client(), QEvent::MouseButtonRelease, At(x, y), Qt::LeftButton);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers m = Qt::NoModifier) const { QTest::keyClick(view.get(), key, m); }
  CTrafficNetwork& Net() const { return doc->Network(); }
  // The middle of the segment's band, where a click picks it.
  static CDoublePoint Middle(const CSegment& s) {
    CDoublePoint left, right;
    s.GetEdgePointsAt(0.5, left, right);
    return {(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
  }
  void ClickOn(const CSegment& s, Qt::KeyboardModifiers m = Qt::NoModifier) const {
    const CDoublePoint p = Middle(s);
    ClickAt(p.x, p.y, m);
  }
  // Draws links with the tool: each pair of points one link (two-way with `twoWay`).
  void DrawLink(double x1, double y1, double x2, double y2, bool twoWay) const {
    view->OnToolCommand(twoWay ? CEditorView::kTwoWayLink : CEditorView::kOneWayLink);
    ClickAt(x1, y1);
    ClickAt(x2, y2);
    view->OnToolCommand(CEditorView::kSelect);
  }
};

// The picture a view just opened on the same document shows with the same scale, centre and layers.
QImage WholePicture(const CZKTView& view) {
  CZKTView fresh(*view.Doc);
  fresh.setAttribute(Qt::WA_DontShowOnScreen);
  fresh.resize(view.size());
  fresh.show();
  QCoreApplication::processEvents();
  fresh.Scale = view.Scale;
  fresh.m_ptCentre = view.m_ptCentre;
  fresh.Layers = view.Layers;
  fresh.OnUpdate();
  return fresh.BackBuffer().copy();
}

// ---- a small network as a user draws it ----------------------------------------------------

bool IsNodeName(const std::string& name) { return name.size() == 1; }

// Nodes A (-60, 30), B (60, 30), C (60, -40) and D (-60, -40); a two-way road A-B / B-A of two
// straight segments each, drawn on A-B a metre or two off the nodes (as clicks fall) and mirrored
// on B-A as the segment tools do; an arc on B-C; C-D keeps its default segment. A sensor on A-B,
// a signal device with a plan on B-C, a signal at C (phase: B-C into C-D), the U-turn A-B into B-A
// prohibited; the lane connections are those the drawing made. `omitted` names a node or a link
// left out, as if it had never been drawn (a node goes with its links, a signal with any link of
// its node).
void DrawSmallNetwork(CZKTDoc& doc, const std::string& omitted = {}) {
  CTrafficNetwork& net = doc.Network();
  const auto drawn = [&omitted](const std::string& name) {
    if (name == omitted) return false;
    return IsNodeName(name) || (omitted != name.substr(0, 1) && omitted != name.substr(2, 1));
  };
  std::map<std::string, CNode*> nodes;
  const std::pair<std::string, CDoublePoint> places[] = {
      {"A", {-60, 30}}, {"B", {60, 30}}, {"C", {60, -40}}, {"D", {-60, -40}}};
  for (const auto& [name, place] : places) {
    if (!drawn(name)) continue;
    nodes[name] = doc.AddNodeAt(place, MakeRgb(255, 0, 0));
    nodes[name]->name = name;
  }
  std::map<std::string, CLink*> links;
  for (const std::string name : {"A-B", "B-A", "B-C", "C-D"}) {
    if (!drawn(name)) continue;
    links[name] = doc.AddLinkBetween(nodes[name.substr(0, 1)], nodes[name.substr(2, 1)], MakeRgb(0, 0, 255));
    links[name]->name = name;
  }
  const auto segment = [&](const std::string& link, bool append, CDoublePoint start, CDoublePoint end,
                           std::optional<CDoublePoint> through = {}) {
    if (!drawn(link)) return;
    CZKTDoc::SegmentToolRequest r;
    r.link = links[link];
    r.start = start;
    r.end = end;
    r.append = append;
    r.segmentType = doc.DefaultLinkType;
    r.colour = MakeRgb(128, 128, 128);
    if (through) {
      r.through = *through;
      doc.AddArcSegment(r);
    } else {
      doc.AddStraightSegment(r);
    }
  };
  const CDoublePoint nearA{-59, 31}, middle{0, 40}, nearB{58.5, 29.5};
  segment("A-B", true, nearA, middle);
  segment("B-A", false, middle, nearA);
  segment("A-B", true, middle, nearB);
  segment("B-A", false, nearB, middle);
  segment("B-C", true, {61, 29}, {59, -39}, CDoublePoint{82, -5});

  if (drawn("A-B")) {
    CSegment* s = links["A-B"]->segments.back().Get();
    CSensor sensor;
    sensor.id = net.FirstFreeSensorId();
    net.MarkSensorId(sensor.id);
    sensor.segment = s;
    sensor.position = s->LocatePoint(EditView::Middle(*s));
    s->sensors.push_back(net.AddSensor(sensor));
  }
  if (drawn("B-C")) {
    CSegment* s = links["B-C"]->segments.front().Get();
    CControlDevice device;
    device.id = net.FirstFreeControlDeviceId();
    net.MarkControlDeviceId(device.id);
    device.type = 1;
    device.segment = s;
    device.lane = s->lanes.front();
    s->devices.push_back(net.AddControlDevice(device));
    CSignalPhase phase;
    phase.phaseID = 1;
    phase.greenTime = 30;
    if (drawn("C-D")) phase.segmentMovements.emplace_back(s, links["C-D"]->segments.front());
    doc.SelectedSegment = s;
    doc.PhaseMap = {{1, phase}};
    doc.ApplyDevicePhasePlan(0);
  }
  if (drawn("B-C") && drawn("C-D")) {
    CSignalPhase phase;
    phase.phaseID = 1;
    phase.greenTime = 30;
    phase.linkMovements.emplace_back(links["B-C"], links["C-D"]);
    doc.SelectedNode = nodes["C"];
    doc.PhaseMap = {{1, phase}};
    doc.ApplyNodePhasePlan(0);
  }
  doc.ForgetSelection();
  doc.PhaseMap.clear();
  if (drawn("A-B") && drawn("B-A")) {
    CTurnProhibitors uTurn;
    uTurn.fromLink = links["A-B"];
    uTurn.toLink = links["B-A"];
    net.AddTurnProhibitor(uTurn);
    net.SetTurnLaneConnections(uTurn, true);
  }
}

QString Text(const CDoublePoint& p) { return QStringLiteral("(%1,%2)").arg(p.x, 0, 'f', 1).arg(p.y, 0, 'f', 1); }

QString Name(const CSegment* s) {
  if (s == nullptr || !s->link) return QStringLiteral("?");
  const auto& list = s->link->segments;
  const auto at = std::find(list.begin(), list.end(), CSegmentRef(const_cast<CSegment*>(s)));
  return QString::fromStdString(s->link->name) + "/" + QString::number(at - list.begin());
}

// What the network holds, each element named by where it lies (node and link names, a segment's
// place in its link, a lane's position), with the ids only when asked: the nodes and their places,
// each link's segments end to end with their lanes' connections, sensors and devices, the turn
// prohibitions, the signals and their plans, and how many elements each list holds (so that
// nothing outlives what held it).
QStringList Describe(const CTrafficNetwork& net, bool ids) {
  const auto id = [ids](int value) { return ids ? QStringLiteral(" #%1").arg(value) : QString(); };
  QStringList out;
  for (const CNode& n : net.Nodes()) {
    out << QStringLiteral("node %1%2 %3%4")
               .arg(QString::fromStdString(n.name), id(n.id), Text(n.GetPosition()),
                    n.GetLinkCount() == 0 ? QStringLiteral(" isolated") : QString());
  }
  for (const CLink& l : net.Links()) {
    out << QStringLiteral("link %1%2 %3->%4")
               .arg(QString::fromStdString(l.name), id(l.id), QString::fromStdString(l.upstreamNode->name),
                    QString::fromStdString(l.downstreamNode->name));
    for (const CSegmentRef& s : l.segments) {
      QString line =
          QStringLiteral("  %1%2 %3->%4").arg(Name(s.Get()), id(s->id), Text(s->leftStart), Text(s->leftEnd));
      // The middle of an arc is worked out; a file keeps it to the centimetre.
      if (s->curved)
        line += QStringLiteral(" through (%1,%2)").arg(s->leftMiddle.x, 0, 'f', 0).arg(s->leftMiddle.y, 0, 'f', 0);
      line += QStringLiteral(" lanes %1 groups %2").arg(s->lanes.size()).arg(s->laneGroups.size());
      for (const CSensorRef& e : s->sensors)
        line += QStringLiteral(" sensor%1 at %2").arg(id(e->id)).arg(e->position, 0, 'f', 3);
      for (const CControlDeviceRef& d : s->devices)
        line += QStringLiteral(" device%1 type %2").arg(id(d->id)).arg(d->type);
      out << line;
      for (const CLaneRef& a : s->lanes) {
        QString lane = QStringLiteral("  %1 lane %2%3 ->").arg(Name(s.Get())).arg(a->position).arg(id(a->id));
        for (const CLaneRef& d : a->downstreamLanes)
          lane += QStringLiteral(" %1:%2").arg(Name(d->segment.Get())).arg(d->position);
        lane += " reaches";
        for (const CLinkRef& r : a->reachableLinks) lane += " " + QString::fromStdString(r->name);
        out << lane;
      }
    }
  }
  for (const CTurnProhibitors& t : net.TurnProhibitors())
    out << QStringLiteral("prohibited %1 into %2")
               .arg(QString::fromStdString(t.fromLink->name), QString::fromStdString(t.toLink->name));
  for (const CSignalController& c : net.SignalControllers()) {
    QString line = QStringLiteral("signal%1 at %2")
                       .arg(id(c.id), c.node ? QString::fromStdString(c.node->name) : Name(c.segment.Get()));
    std::vector<int> starts;
    c.GetPlanStartTimes(starts);
    for (int start : starts) {
      std::map<int, CSignalPhase> phases;
      c.GetPlan(start, phases);
      for (const auto& [number, phase] : phases)
        line += QStringLiteral(" plan %1 phase %2 moves %3")
                    .arg(start)
                    .arg(number)
                    .arg(phase.linkMovements.size() + phase.segmentMovements.size());
    }
    out << line;
  }
  out << QStringLiteral("segments %1 lanes %2 lane groups %3 sensors %4 devices %5 signals %6 prohibitions %7")
             .arg(net.GetSegmentCount())
             .arg(net.GetLaneCount())
             .arg(net.GetLaneGroupCount())
             .arg(net.GetSensorCount())
             .arg(net.GetControlDeviceCount())
             .arg(net.GetSignalControllerCount())
             .arg(net.GetTurnProhibitorCount());
  return out;
}

// No lane leads into a lane that is no longer stored (compared by address, never read).
bool LanesLeadOnlyIntoStoredLanes(const CTrafficNetwork& net) {
  std::set<const CLane*> stored;
  for (const CLane& lane : net.Lanes()) stored.insert(&lane);
  for (const CLane& lane : net.Lanes())
    for (const CLaneRef& down : lane.downstreamLanes)
      if (!stored.count(down.Get())) return false;
  return true;
}

// The ids of every named node, link and segment.
std::map<QString, int> Ids(const CTrafficNetwork& net) {
  std::map<QString, int> out;
  for (const CNode& n : net.Nodes()) out[QString::fromStdString(n.name)] = n.id;
  for (const CLink& l : net.Links()) {
    out[QString::fromStdString(l.name)] = l.id;
    for (const CSegmentRef& s : l.segments) out[Name(s.Get())] = s->id;
  }
  return out;
}

// The lines without the isolated nodes, which a save drops.
QStringList WithoutIsolatedNodes(QStringList lines) {
  lines.removeIf([](const QString& line) { return line.endsWith(QStringLiteral(" isolated")); });
  return lines;
}

// Saves the document's network and reads the file back: what was read is what the document
// holds after the save, and as it was before the save but for the isolated nodes a save drops.
void ExpectSavedAsHeld(CZKTDoc& doc) {
  test_files::TempFolder folder("netedit");
  const QStringList all = Describe(doc.Network(), false);
  const QStringList held = WithoutIsolatedNodes(all);
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  if (held.size() != all.size()) dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // the nodes the save removed
  QVERIFY(doc.SaveNetworkFiles(folder.Path("net.dat"), "net"));
  QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
  auto reread = std::make_unique<CTrafficNetwork>();
  QVERIFY(ReadNetworkFile(*reread, folder.Path("net.dat")).IsWhole());
  QCOMPARE(Describe(*reread, true), Describe(doc.Network(), true));
  QCOMPARE(Describe(*reread, false), held);
}

}  // namespace

// The sample's window as a user opens it, with the dialogs' answers scripted.
struct SampleWindow {
  task_test::ScratchSample sample;
  const std::unique_ptr<CMainFrame> shown = task_test::ShownFrame(sample.NetworkPath());
  CMainFrame& frame = *shown;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed{dialogs};
};

class ViewEditTest : public QObject {
  Q_OBJECT

 private slots:
  void twoWayLinkBetweenEmptyPointsMakesTwoNodesAndTwoLinks() {
    EditView v;
    v.doc->DefaultLinkType = 4;
    v.DrawLink(-40, 0, 40, 0, true);
    QCOMPARE(v.Net().GetNodeCount(), 2);
    QCOMPARE(v.Net().GetLinkCount(), 2);
    CSegment expected;
    expected.trafficAttr.type = 4;
    expected.ApplyTypeDefaults();
    for (const CLink& link : v.Net().Links()) {
      QCOMPARE(link.segments.size(), std::size_t{1});
      QCOMPARE(link.linkType, 4);
      // Listed once at each of its nodes.
      QCOMPARE(std::count(link.upstreamNode->outLinks.begin(), link.upstreamNode->outLinks.end(), CLinkRef(const_cast<CLink*>(&link))), 1);
      QCOMPARE(std::count(link.downstreamNode->inLinks.begin(), link.downstreamNode->inLinks.end(), CLinkRef(const_cast<CLink*>(&link))), 1);
      const CSegment& s = *link.segments.front();
      QCOMPARE(s.width, 12.0);
      QCOMPARE(s.colour, MakeRgb(128, 128, 128));
      QCOMPARE(s.trafficAttr.type, 4);
      QCOMPARE(s.trafficAttr.freeFlowSpeed, expected.trafficAttr.freeFlowSpeed);
      QCOMPARE(s.trafficAttr.jamDensity, expected.trafficAttr.jamDensity);
      QCOMPARE(s.trafficAttr.sirLength, expected.trafficAttr.sirLength);
    }
    for (const CNode& node : v.Net().Nodes()) QCOMPARE(node.fillColour, MakeRgb(255, 0, 0));
    QVERIFY(v.doc->IsModified());
    // A second one-way link from the first node reuses it.
    v.DrawLink(-40, 0, 0, 60, false);
    QCOMPARE(v.Net().GetNodeCount(), 3);
    QCOMPARE(v.Net().GetLinkCount(), 3);
  }

  void linkToolRefusesSelfLinksAndCancelledChoices() {
    EditView v;
    v.DrawLink(-40, 0, -40, 0, false);
    QCOMPARE(v.Net().GetNodeCount(), 1);
    QCOMPARE(v.Net().GetLinkCount(), 0);
    // Two nodes under the click: the user cancels the choice between them.
    v.doc->AddNodeAt({40.0, 0.0}, 0);
    v.doc->AddNodeAt({40.5, 0.0}, 0);
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyChooseElement(false, 0);
    v.DrawLink(-40, 0, 40.2, 0, false);
    QCOMPARE(v.Net().GetNodeCount(), 3);
    QCOMPARE(v.Net().GetLinkCount(), 0);
    QCOMPARE(dialogs.PendingReplies(), 0u);
  }

  void zoneNeedsFourPointsAndADoubleClick_data() {
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("zones");
    QTest::newRow("three points") << 2 << 0;
    QTest::newRow("four points") << 3 << 1;
  }
  void zoneNeedsFourPointsAndADoubleClick() {
    QFETCH(int, clicks);
    QFETCH(int, zones);
    EditView v;
    v.doc->AddNodeAt({5.0, 5.0}, 0);
    v.view->OnToolCommand(CEditorView::kZone);
    const CDoublePoint corners[] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    for (int i = 0; i < clicks; ++i) v.ClickAt(corners[i].x, corners[i].y);
    v.DoubleClickAt(corners[clicks].x, corners[clicks].y);
    QCOMPARE(v.Net().GetZoneCount(), zones);
    if (zones == 0) return;
    const CZone& zone = v.Net().Zones().front();
    // The double click's point came twice and was kept once.
    QCOMPARE(zone.boundary.size(), std::size_t{4});
    QCOMPARE(zone.nodes.size(), std::size_t{1});
    QVERIFY(v.view->ZonePoints.empty());
  }

  void laneConnectionToggledTwiceIsUnchanged() {
    EditView v;
    v.DrawLink(-80, 0, 0, 0, false);
    v.DrawLink(0, 0, 80, 0, false);
    CLink& first = *v.Net().FindLink(0);
    CLink& second = *v.Net().FindLink(1);
    CSegment& a = *first.segments.front();
    CSegment& b = *second.segments.front();
    CLane& from = *a.lanes.at(1);
    const std::vector<CLaneRef> lanesBefore = from.downstreamLanes;
    const std::vector<CLinkRef> reachBefore = from.reachableLinks;
    auto inLane = [](const CSegment& s, int lane, double fraction) {
      CDoublePoint outer, inner;
      s.GetLaneEdgesAt(fraction, lane, outer, inner);
      return CDoublePoint{(outer.x + inner.x) / 2.0, (outer.y + inner.y) / 2.0};
    };
    v.view->OnToolCommand(CEditorView::kLaneConnector);
    const CDoublePoint p = inLane(a, 1, 0.3);
    const CDoublePoint q = inLane(b, 0, 0.7);
    v.ClickAt(p.x, p.y);
    v.ClickAt(q.x, q.y);
    QVERIFY(from.downstreamLanes != lanesBefore);
    v.ClickAt(p.x, p.y);
    v.ClickAt(q.x, q.y);
    QVERIFY(from.downstreamLanes == lanesBefore);
    QVERIFY(from.reachableLinks == reachBefore);
    QVERIFY(!v.doc->FromLane && !v.doc->ToLane);
  }

  // A lane connection drawn from the first of a link's two segments into the next link is
  // forgotten with the link it leads into: no lane is left leading into a lane that is gone.
  void laneConnectionGoesWithTheLinkItLeadsInto() {
    EditView v;
    v.DrawLink(-80, 0, 0, 0, false);
    v.DrawLink(0, 0, 60, 0, false);
    CLink* first = v.Net().FindLink(0);
    CZKTDoc::SegmentToolRequest r;
    r.link = first;
    r.append = true;
    r.segmentType = v.doc->DefaultLinkType;
    r.start = {-80, 0};
    r.end = {-40, 0};
    v.doc->AddStraightSegment(r);
    r.start = r.end;
    r.end = {0, 0};
    v.doc->AddStraightSegment(r);
    QCOMPARE(first->segments.size(), std::size_t{2});
    v.view->OnToolCommand(CEditorView::kLaneConnector);
    const CDoublePoint from = EditView::Middle(*first->segments.front());
    const CDoublePoint into = EditView::Middle(*v.Net().FindLink(1)->segments.front());
    v.ClickAt(from.x, from.y);
    v.ClickAt(into.x, into.y);
    const CLane* lane = first->segments.front()->lanes[1].Get();
    const CLink* next = v.Net().FindLink(1);
    QVERIFY(std::any_of(lane->downstreamLanes.begin(), lane->downstreamLanes.end(),
                        [next](const CLaneRef& d) { return d->segment->link.Get() == next; }));
    v.view->OnToolCommand(CEditorView::kSelect);
    v.view->SelectionKind = 0;
    v.ClickAt(60, 0);
    v.Key(Qt::Key_Delete);
    QVERIFY(v.Net().FindLink(1) == nullptr);
    QVERIFY(LanesLeadOnlyIntoStoredLanes(v.Net()));
    QVERIFY(lane->reachableLinks.empty());
  }

  void linkNumberingWrapsToOne() {
    EditView v;
    v.DrawLink(-80, 0, 0, 0, true);
    v.DrawLink(0, 0, 0, 80, true);
    CNode* centre = v.Net().PickNode({0, 0}, v.view->Scale, false);
    QVERIFY(centre != nullptr);
    v.view->SelectionKind = 0;
    v.ClickAt(0, 0);
    QVERIFY(v.doc->SelectedNode.Get() == centre);
    v.view->OnNumberLinks();
    std::vector<CLink*> links;
    for (const CLinkRef& l : centre->inLinks) links.push_back(l.Get());
    for (const CLinkRef& l : centre->outLinks) links.push_back(l.Get());
    QCOMPARE(links.size(), std::size_t{4});
    auto number = [centre](const CLink* l) { return l->upstreamNode.Get() == centre ? l->upstreamOrder : l->downstreamOrder; };
    for (int i = 0; i < 4; ++i) {
      v.ClickOn(*links[i]->segments.front());
      QCOMPARE(int(number(links[i])), i + 1);
    }
    v.ClickOn(*links[0]->segments.front());
    QCOMPARE(int(number(links[0])), 1);
    QVERIFY(v.doc->SelectedNode.Get() == centre);
  }

  void straightSegmentIsMirroredOnTheReverseLinkAndCtrlEndsTheTool() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, true);
    CLink* forward = v.Net().FindLink(0);
    CLink* reverse = v.Net().FindLink(1);
    v.view->SelectionKind = 1;
    v.ClickOn(*forward->segments.front());
    QVERIFY(v.doc->SelectedLink.Get() == forward);
    QVERIFY(v.doc->SelectedReverseLink.Get() == reverse);
    // Ctrl+S is the menus' (save), not the arc tool's.
    v.Key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(v.view->GetToolMode(), int(CEditorView::kSelect));
    v.Key(Qt::Key_A);
    QCOMPARE(v.view->GetToolMode(), int(CEditorView::kStraightSegment));
    v.ClickAt(-60, 0);
    v.ClickAt(0, 10);
    v.ClickAt(60, 0, Qt::ControlModifier);
    QCOMPARE(v.view->GetToolMode(), int(CEditorView::kSelect));
    // The default segments were replaced by the two drawn, on both links.
    QCOMPARE(forward->segments.size(), std::size_t{2});
    QCOMPARE(reverse->segments.size(), std::size_t{2});
    for (std::size_t i = 0; i < 2; ++i) {
      const CSegment& f = *forward->segments[i];
      const CSegment& r = *reverse->segments[1 - i];
      QCOMPARE(r.leftStart.x, f.leftEnd.x);
      QCOMPARE(r.leftStart.y, f.leftEnd.y);
      QCOMPARE(r.leftEnd.x, f.leftStart.x);
      QCOMPARE(r.leftEnd.y, f.leftStart.y);
    }
    QVERIFY(forward->segments[0]->leftEnd.y > 5.0);
  }

  void ctrlDragMovesTheSelectedNodeAndOutlinePoint() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    CNode* node = v.Net().PickNode({-60, 0}, v.view->Scale, false);
    v.view->SelectionKind = 0;
    SendMouse(v.Client(), QEvent::MouseButtonPress, v.At(-60, 0), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(v.doc->SelectedNode.Get() == node);
    SendMouse(v.Client(), QEvent::MouseMove, v.At(-50, 20), Qt::NoButton, Qt::ControlModifier);
    SendMouse(v.Client(), QEvent::MouseButtonRelease, v.At(-50, 20), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(node->x, -50.0);
    QCOMPARE(node->y, 20.0);
    QVERIFY(v.Net().PickNode({-50, 20}, v.view->Scale, false) == node);
    // Without the button held a move with Ctrl moves nothing.
    SendMouse(v.Client(), QEvent::MouseMove, v.At(0, 40), Qt::NoButton, Qt::ControlModifier);
    QCOMPARE(node->x, -50.0);

    // Ctrl+click on a selected segment's outline point chooses it; Ctrl+drag moves it.
    CSegment* s = v.Net().FindLink(0)->segments.front().Get();
    v.doc->SelectedNode.Clear();
    v.view->SelectionKind = 2;
    v.ClickOn(*s);
    QVERIFY(v.doc->SelectedSegment.Get() == s);
    const CDoublePoint end = s->GetOutlinePoint(CSegment::kLeftEnd);
    SendMouse(v.Client(), QEvent::MouseButtonPress, v.At(end.x, end.y), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(v.view->SelectedOutlinePoint, int(CSegment::kLeftEnd));
    SendMouse(v.Client(), QEvent::MouseMove, v.At(end.x, end.y - 8), Qt::NoButton, Qt::ControlModifier);
    SendMouse(v.Client(), QEvent::MouseButtonRelease, v.At(end.x, end.y - 8), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(s->GetOutlinePoint(CSegment::kLeftEnd).y, end.y - 8);

    // A segment 查找 found stays selected; selecting nodes again, Ctrl+drag moves the node.
    v.view->FindElement(2, s->id);
    QVERIFY(v.doc->SelectedSegment.Get() == s);
    v.view->SelectionKind = 0;
    SendMouse(v.Client(), QEvent::MouseButtonPress, v.At(-50, 20), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(v.doc->SelectedNode.Get() == node);
    SendMouse(v.Client(), QEvent::MouseMove, v.At(-40, 30), Qt::NoButton, Qt::ControlModifier);
    SendMouse(v.Client(), QEvent::MouseButtonRelease, v.At(-40, 30), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(node->x, -40.0);
    QCOMPARE(node->y, 30.0);
  }

  void segmentToolsAddSensorsDevicesAndTurnsOnlyOnSegments() {
    EditView v;
    v.DrawLink(-80, 0, 0, 0, true);
    v.DrawLink(0, 0, 0, 80, false);
    CSegment* a = v.Net().FindLink(0)->segments.front().Get();
    CSegment* b = v.Net().FindLink(2)->segments.front().Get();
    struct Case {
      int mode;
      int (CTrafficNetwork::*count)() const;
    };
    const Case cases[] = {{CEditorView::kSensor, &CTrafficNetwork::GetSensorCount},
                          {CEditorView::kControlDevice, &CTrafficNetwork::GetControlDeviceCount}};
    for (const Case& c : cases) {
      v.view->OnToolCommand(c.mode);
      v.ClickAt(-40, -60);  // on no segment
      QCOMPARE((v.Net().*c.count)(), 0);
      v.ClickOn(*a);
      QCOMPARE((v.Net().*c.count)(), 1);
      v.view->OnToolCommand(CEditorView::kSelect);
    }
    QCOMPARE(a->sensors.size(), std::size_t{1});
    QCOMPARE(a->devices.size(), std::size_t{1});
    // A second device on the same segment is refused.
    v.view->OnToolCommand(CEditorView::kSignal);
    v.ClickOn(*a);
    QCOMPARE(v.Net().GetControlDeviceCount(), 1);
    // The sensor is selected and deleted with the Delete key.
    v.view->OnToolCommand(CEditorView::kSelect);
    v.view->SelectionKind = 6;
    v.doc->SelectedSensor = a->sensors.front();
    v.Key(Qt::Key_Delete);
    QCOMPARE(v.Net().GetSensorCount(), 0);
    QVERIFY(!v.doc->SelectedSensor);
    // A turn prohibition toggled twice is allowed again; links that do not meet change nothing.
    v.view->OnToolCommand(CEditorView::kTurnProhibitor);
    v.ClickOn(*a);
    v.ClickOn(*b);
    QVERIFY(v.Net().IsTurnProhibited(0, 2));
    v.ClickOn(*a);
    v.ClickOn(*b);
    QVERIFY(!v.Net().IsTurnProhibited(0, 2));
    v.ClickOn(*b);
    v.ClickOn(*a);
    QCOMPARE(v.Net().GetTurnProhibitorCount(), 0);
  }

  void deletingASelectedLinkClosesItsSegmentDialog() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    CLink* link = v.Net().FindLink(0);
    CSegment* segment = link->segments.front().Get();
    v.view->SelectionKind = 2;
    v.ClickOn(*segment);
    QVERIFY(v.doc->SelectedSegment.Get() == segment);
    v.view->OpenPropertiesDialog(Qt::NoModifier);
    QPointer<CDlgSegment> dialog = v.view->SegmentDialog;
    QVERIFY(dialog != nullptr);
    v.view->SelectionKind = 1;
    v.ClickOn(*segment);
    QVERIFY(v.doc->SelectedLink.Get() == link);
    v.Key(Qt::Key_Delete);
    QCOMPARE(v.Net().GetLinkCount(), 0);
    QCOMPARE(v.Net().GetSegmentCount(), 0);
    QVERIFY(!v.doc->SelectedLink && !v.doc->SelectedSegment && !v.doc->SelectedReverseLink);
    QVERIFY(v.view->SegmentDialog == nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog == nullptr);
    // Painting with the selection gone reads nothing freed.
    v.view->OnUpdate();
    (void)v.view->viewport()->grab();
  }

  void mergeDropsTheRemovedSegmentFromTheSelection() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    CLink* link = v.Net().FindLink(0);
    CSegment* first = link->segments.front().Get();
    v.view->SelectionKind = 2;
    v.doc->SelectedSegment = first;
    v.Net().SplitSegment(first, 0.5);
    QCOMPARE(link->segments.size(), std::size_t{2});
    CSegment* second = link->segments.back().Get();
    v.doc->SelectedSegment = second;
    v.view->OpenPropertiesDialog(Qt::NoModifier);
    QVERIFY(v.view->SegmentDialog != nullptr);
    v.Net().MergeDownstreamSegment(first, second);
    QCOMPARE(link->segments.size(), std::size_t{1});
    QVERIFY(!v.doc->SelectedSegment);
    QVERIFY(v.view->SegmentDialog == nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void removalsMadeElsewhereReachTheSelection() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    CLink* link = v.Net().FindLink(0);
    v.doc->SelectedLink = link;
    v.doc->SelectedSegment = link->segments.front();
    v.view->SelectionKind = 2;
    v.view->OpenPropertiesDialog(Qt::NoModifier);
    QVERIFY(v.view->SegmentDialog != nullptr);
    // The node goes with its link and segment, deleted by the network itself.
    v.Net().DeleteNode(link->upstreamNode.Get());
    QVERIFY(!v.doc->SelectedLink && !v.doc->SelectedSegment);
    QVERIFY(v.view->SegmentDialog == nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    v.doc->SelectedNode = v.Net().FindNode(1);
    v.Net().ResetNetwork();
    QVERIFY(!v.doc->SelectedNode);
    v.view->OnUpdate();
  }

  // Deleting a node or a link takes it with everything it holds and leaves every other element
  // as drawn: the network is the one drawn without it, and every element left keeps its id.
  void deletingANodeOrALinkLeavesTheRestAsDrawn_data() {
    QTest::addColumn<QString>("deleted");
    for (const char* name : {"A", "B", "C", "D", "A-B", "B-A", "B-C", "C-D"}) QTest::newRow(name) << QString(name);
  }
  void deletingANodeOrALinkLeavesTheRestAsDrawn() {
    QFETCH(QString, deleted);
    const std::string name = deleted.toStdString();
    EditView v;
    DrawSmallNetwork(*v.doc);
    CTrafficNetwork& net = v.Net();
    const std::map<QString, int> idsBefore = Ids(net);
    if (IsNodeName(name)) {
      v.view->SelectionKind = 0;
      for (const CNode& n : net.Nodes())
        if (n.name == name) v.doc->SelectedNode = net.FindNode(n.id);
    } else {
      v.view->SelectionKind = 1;
      for (const CLink& l : net.Links())
        if (l.name == name) v.doc->SelectedLink = net.FindLink(l.id);
    }
    v.view->DeleteSelected();

    auto without = std::make_unique<CZKTDoc>();
    DrawSmallNetwork(*without, name);
    QCOMPARE(Describe(net, false), Describe(without->Network(), false));
    for (const auto& [element, id] : Ids(net)) QVERIFY2(idsBefore.at(element) == id, qPrintable(element));
    ExpectSavedAsHeld(*v.doc);
  }

  // The user's own steps at 100 %: three nodes, a two-way link A-B and a one-way link B-C drawn
  // with the tools, A-B redrawn in two straight segments and B-C as an arc; then node C clicked
  // and deleted with the Delete key. C goes with B-C; A and B stay where they were with their ids,
  // and A-B and B-A keep their segments as drawn.
  void nodeClickedAndDeletedIsTheOneRemoved() {
    EditView v;
    v.view->Scale = 1.0;
    v.view->OnUpdate();
    CTrafficNetwork& net = v.Net();
    const CDoublePoint a{-150, 50}, b{150, 50}, c{150, -150};
    v.view->OnToolCommand(CEditorView::kNode);
    for (const CDoublePoint& p : {a, b, c}) v.ClickAt(p.x, p.y);
    v.DrawLink(a.x, a.y, b.x, b.y, true);
    v.DrawLink(b.x, b.y, c.x, c.y, false);
    QCOMPARE(v.view->SelectionKind, 1);
    v.ClickAt(0, 45);  // in the band of A-B
    QCOMPARE(v.doc->SelectedLink->id, 0);
    v.Key(Qt::Key_A);
    v.ClickAt(-148, 49);
    v.ClickAt(0, 20);
    v.ClickAt(147, 51, Qt::ControlModifier);
    v.ClickAt(144, -50);  // in the band of B-C
    QCOMPARE(v.doc->SelectedLink->id, 2);
    v.Key(Qt::Key_S);
    v.ClickAt(151, 48);
    v.ClickAt(200, -50);
    v.ClickAt(149, -148, Qt::ControlModifier);
    QCOMPARE(v.Net().FindLink(2)->segments.size(), std::size_t{1});
    QVERIFY(v.Net().FindLink(2)->segments.front()->curved);

    const char* names[] = {"A", "B", "C"};
    for (int id = 0; id < 3; ++id) net.FindNode(id)->name = names[id];
    for (const CLink& l : net.Links()) test_net::Writable(l).name = l.upstreamNode->name + "-" + l.downstreamNode->name;
    // The nodes, links and segments other than C's, as they are before the delete.
    const auto nodesLinksAndSegments = [&net] {
      QStringList lines = Describe(net, true);
      lines.removeIf([](const QString& line) {
        return line.contains(QStringLiteral("B-C")) || line.startsWith(QStringLiteral("node C")) ||
               line.contains(QStringLiteral(" lane ")) || line.startsWith(QStringLiteral("segments")) ||
               line.startsWith(QStringLiteral("signal"));
      });
      return lines;
    };
    const QStringList expected = nodesLinksAndSegments();
    v.view->SelectionKind = 0;  // 节点 on the control panel
    v.ClickAt(152, -147);
    QCOMPARE(v.doc->SelectedNode->id, 2);
    v.Key(Qt::Key_Delete);
    QVERIFY(net.FindNode(2) == nullptr);
    QVERIFY(net.FindLink(2) == nullptr);
    QVERIFY(!v.doc->SelectedNode);
    QCOMPARE(nodesLinksAndSegments(), expected);
    QVERIFY(LanesLeadOnlyIntoStoredLanes(net));
    ExpectSavedAsHeld(*v.doc);
  }

  // A node moved by its dialog's coordinates or by Ctrl+drag takes the ends of its links'
  // outlines along, stays where it was put when the network is rebuilt (the dialog's OK, a
  // delete), the picture shows it there and the document is modified.
  void movedNodeTakesItsLinksAlongAndStays_data() {
    QTest::addColumn<bool>("byDialog");
    QTest::newRow("node dialog") << true;
    QTest::newRow("ctrl+drag") << false;
  }
  void movedNodeTakesItsLinksAlongAndStays() {
    QFETCH(bool, byDialog);
    EditView v;
    DrawSmallNetwork(*v.doc);
    v.view->Layers.ShowSegments = 1;
    v.view->OnUpdate();
    v.doc->SetModifiedFlag(false);
    CTrafficNetwork& net = v.Net();
    CNode* b = nullptr;
    for (const CNode& n : net.Nodes())
      if (n.name == "B") b = net.FindNode(n.id);
    CSegment* intoB = net.FindLink(0)->segments.back().Get();    // A-B
    CSegment* outOfB = net.FindLink(1)->segments.front().Get();  // B-A
    CSegment* arc = net.FindLink(2)->segments.front().Get();     // B-C
    const CDoublePoint intoEnd = intoB->leftEnd, intoStart = intoB->leftStart;
    const CDoublePoint outStart = outOfB->leftStart, outEnd = outOfB->leftEnd;
    const CDoublePoint arcStart = arc->leftStart, arcEnd = arc->leftEnd;
    const CDoublePoint shift{10, -5};
    v.view->SelectionKind = 0;
    if (byDialog) {
      // The right button selects the node; 属性... of its menu opens the dialog.
      v.view->RunContextMenu = [](QMenu&) {};
      Click(v.Client(), v.At(60, 30), Qt::RightButton);
      v.view->OnProperties();
      QVERIFY(v.view->NodeDialog != nullptr);
      v.view->NodeDialog->findChild<QLineEdit*>(QStringLiteral("1049"))->setText(QStringLiteral("70"));
      v.view->NodeDialog->findChild<QLineEdit*>(QStringLiteral("1050"))->setText(QStringLiteral("25"));
      v.view->NodeDialog->findChild<QPushButton*>(QStringLiteral("1051"))->click();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
      v.ClickAt(60, 30);
      QVERIFY(v.doc->SelectedNode.Get() == b);
      SendMouse(v.Client(), QEvent::MouseButtonPress, v.At(60, 30), Qt::LeftButton, Qt::ControlModifier);
      SendMouse(v.Client(), QEvent::MouseMove, v.At(65, 27), Qt::NoButton, Qt::ControlModifier);
      SendMouse(v.Client(), QEvent::MouseMove, v.At(70, 25), Qt::NoButton, Qt::ControlModifier);
      SendMouse(v.Client(), QEvent::MouseButtonRelease, v.At(70, 25), Qt::LeftButton, Qt::ControlModifier);
    }
    const auto expectMoved = [&](const char* when) {
      QVERIFY2(b->GetPosition() == CDoublePoint(70, 25), when);
      QVERIFY2(intoB->leftEnd == intoEnd + shift && intoB->leftStart == intoStart, when);
      QVERIFY2(outOfB->leftStart == outStart + shift && outOfB->leftEnd == outEnd, when);
      QVERIFY2(arc->leftStart == arcStart + shift && arc->leftEnd == arcEnd, when);
    };
    expectMoved("moved");
    QVERIFY(v.doc->IsModified());
    QVERIFY(net.PickNode({70, 25}, v.view->Scale, false) == b);
    QCOMPARE(v.view->BackBuffer(), WholePicture(*v.view));
    if (byDialog) {
      Click(v.Client(), v.At(70, 25), Qt::RightButton);
      v.view->OnProperties();
      QCOMPARE(v.view->NodeDialog->findChild<QLineEdit*>(QStringLiteral("1049"))->text(), QStringLiteral("70"));
      v.view->NodeDialog->OnCancelButton();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Deleting another node rebuilds the network: B stays where it was put.
    for (const CNode& n : net.Nodes())
      if (n.name == "D") v.doc->SelectedNode = net.FindNode(n.id);
    v.view->DeleteSelected();
    expectMoved("after a delete");
  }

  void nodeDialogOkMovesOnlyWhatChangedAndMarksRenames() {
    EditView v;
    CNode* node = v.doc->AddNodeAt({12.7, -3.9}, 0);
    v.doc->SetModifiedFlag(false);
    v.view->SelectionKind = 0;
    v.ClickAt(12.7, -3.9);
    QVERIFY(v.doc->SelectedNode.Get() == node);
    v.view->OpenPropertiesDialog(Qt::NoModifier);
    QPointer<CDlgNode> dialog = v.view->NodeDialog;
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("1049"))->text(), QStringLiteral("12"));
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("1050"))->text(), QStringLiteral("-3"));
    // While the dialog is open, clicks do not change the selected node.
    v.ClickAt(50, 50);
    QVERIFY(v.doc->SelectedNode.Get() == node);
    dialog->OnOkButton();
    // Closed from inside its own OK: deleted once control is back in the event loop.
    QVERIFY(dialog != nullptr);
    QVERIFY(v.view->NodeDialog == nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog == nullptr);
    QCOMPARE(node->x, 12.7);
    QCOMPARE(node->y, -3.9);
    QVERIFY(!v.doc->IsModified());

    struct Edit {
      const char* field;
      QString text;
      double x;
      double y;
    };
    const Edit edits[] = {{"1011", QStringLiteral("北门"), 12.7, -3.9}, {"1049", QStringLiteral("30"), 30.0, -3.9}};
    for (const Edit& e : edits) {
      v.doc->SetModifiedFlag(false);
      v.view->OpenPropertiesDialog(Qt::NoModifier);
      v.view->NodeDialog->findChild<QLineEdit*>(QString::fromLatin1(e.field))->setText(e.text);
      v.view->NodeDialog->OnOkButton();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QVERIFY2(v.doc->IsModified(), e.field);
      QCOMPARE(node->x, e.x);
      QCOMPARE(node->y, e.y);
    }
    // The move went through the network: a pick finds the node where it now is.
    QVERIFY(v.Net().PickNode({30.0, -3.9}, v.view->Scale, false) == node);
  }

  void laneGroupsAreEditedOnlyWhereTheSegmentHasThem() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    CSegment* segment = v.Net().FindLink(0)->segments.front().Get();
    v.view->SelectionKind = 3;
    v.ClickOn(*segment);
    QVERIFY(v.doc->SelectedSegment.Get() == segment);
    QVERIFY(v.doc->SelectedLaneGroup.Get() == segment->laneGroups.front().Get());
    CLaneGroup* group = segment->laneGroups.front().Get();
    // A new segment's lanes wait for a group.
    QVERIFY(group->lanes.empty());
    int runs = 0;
    v.view->RunModal = [&](QDialog& d) {
      ++runs;
      auto& dialog = static_cast<CDlgLaneGroup&>(d);
      dialog.show();
      dialog.OnAddAllLanes();
      dialog.accept();
      return dialog.result();
    };
    v.view->OpenPropertiesDialog(Qt::NoModifier);
    QCOMPARE(runs, 1);
    QVERIFY(v.view->LaneGroupDialog == nullptr);
    // ">>" gave the group every lane of the segment.
    QCOMPARE(group->lanes.size(), std::size_t(segment->laneCount));
    for (const CLaneRef& lane : segment->lanes) QVERIFY(lane->laneGroup.Get() == group);
    QVERIFY(v.doc->IsModified());
    // Indexes from a dialog outside the segment's lists change nothing.
    const CLaneRef lane = v.doc->SelectedLane;
    v.view->OnSelectLane(99);
    v.view->OnSelectLane(-1);
    QVERIFY(v.doc->SelectedLane == lane);
    // A segment without lane groups opens nothing.
    segment->laneGroupCount = 0;
    v.Net().UpdateSegmentLaneGroups(segment);
    QVERIFY(segment->laneGroups.empty());
    v.doc->SelectedLaneGroup.Clear();
    v.view->OpenPropertiesDialog(Qt::NoModifier);
    QCOMPARE(runs, 1);
  }

  void contextMenuFollowsTheSelectionKind() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    v.view->SelectionKind = 3;
    std::vector<QString> shown;
    v.view->RunContextMenu = [&](QMenu& menu) {
      for (QAction* a : menu.actions())
        if (!a->isSeparator()) shown.push_back(a->text() + (a->isEnabled() ? "" : "-"));
    };
    Click(v.Client(), v.At(0, 5), Qt::RightButton);
    QCOMPARE(shown, (std::vector<QString>{QStringLiteral("属性...-"), QStringLiteral("删除-")}));
    shown.clear();
    v.view->SelectionKind = 4;
    Click(v.Client(), v.At(0, 5), Qt::RightButton);
    QVERIFY(shown.empty());
  }

  // Edits shown by drawing again only where they changed the picture give the pixels a whole new
  // picture of the network gives, on a grid with signals, sensors, devices, toll marks and turn
  // prohibitions and every layer of it shown.
  void editsRedrawnInPartShowWhatAWholePictureShows() {
    DisplaySettingsGuard displays;
    ShownView v(1200, 900);
    {
      std::unique_ptr<CTrafficNetwork> grid = bench_grid::Build(12, 60.0);
      grid->ComputeNetworkExtents();
      v.doc->Network().SwapContents(*grid);
    }
    CZKTView& view = *v.view;
    view.Scale = 0.75;
    view.m_ptCentre = {330.0, 330.0};
    view.Layers.ShowNodes = view.Layers.ShowLinks = view.Layers.ShowSensors = view.Layers.ShowVMS = 1;
    view.Layers.ShowTurnProhibits = view.Layers.ShowLaneConnect = 1;
    view.OnUpdate();
    CTrafficNetwork& net = v.doc->Network();
    const auto at = [&](double x, double y) { return view.WorldToWindow({x, y}); };
    const auto wholePicture = [&] { return WholePicture(view); };
    const auto linkTool = [&](double x1, double y1, double x2, double y2) {
      return [=, &view, &v] {
        view.SetToolMode(CEditorView::kOneWayLink);
        Click(v.Client(), at(x1, y1));
        Click(v.Client(), at(x2, y2));
        view.SetToolMode(CEditorView::kSelect);
        view.ResetRubberBand();
      };
    };
    struct Edit {
      const char* name;
      std::function<void()> apply;
      bool inPart;  // its last picture drawn in part
    };
    const std::vector<Edit> edits{
        {"node tool",
         [&] {
           view.SetToolMode(CEditorView::kNode);
           Click(v.Client(), at(150, 210));
           view.SetToolMode(CEditorView::kSelect);
         },
         true},
        // The tool hides the segments at its first click (a whole new picture); its second
        // click's link is drawn in part.
        {"link tool", linkTool(150, 210, 270, 270), true},
        {"link tool again", linkTool(270, 270, 310, 290), true},
        {"ctrl+drag of a node",
         [&] {
           view.SelectionKind = 0;
           const QPoint node = at(360, 360);
           Click(v.Client(), node);
           QVERIFY(v.doc->SelectedNode);
           SendMouse(v.Client(), QEvent::MouseButtonPress, node, Qt::LeftButton, Qt::ControlModifier);
           for (int step = 1; step <= 3; ++step)
             SendMouse(v.Client(), QEvent::MouseMove, node + QPoint(4 * step, -3 * step), Qt::NoButton, Qt::ControlModifier);
           SendMouse(v.Client(), QEvent::MouseButtonRelease, node + QPoint(12, -9), Qt::LeftButton, Qt::ControlModifier);
           v.doc->SelectedNode.Clear();
         },
         true},
        {"node moved beside another",
         [&] {
           CNode* node = nullptr;
           for (const CNode& n : net.Nodes())
             if (n.x == 300.0 && n.y == 420.0) node = net.FindNode(n.id);
           QVERIFY(node != nullptr);
           net.MoveNode(node, {330.0, 445.0});
           view.OnUpdate();
         },
         true},
        {"deleted link",
         [&] {
           view.SelectionKind = 1;
           v.doc->SelectedLink = net.FindLink(std::next(net.Links().begin(), 40)->id);
           QVERIFY(v.doc->SelectedLink);
           view.DeleteSelected();
         },
         false},
    };
    for (const Edit& e : edits) {
      const std::uint64_t before = net.GetRevision();
      e.apply();
      QVERIFY2(net.GetRevision() != before, e.name);
      QVERIFY2(view.LastPictureWasPart() == e.inPart, e.name);
      const QImage shown = view.BackBuffer().copy();
      const QImage whole = wholePicture();
      QCOMPARE(shown.size(), whole.size());
      QRect differs;
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
          if (shown.pixel(x, y) != whole.pixel(x, y)) differs |= QRect(x, y, 1, 1);
      QVERIFY2(differs.isEmpty(), (std::string(e.name) + ": pixels differ in " + std::to_string(differs.left()) + "," +
                                   std::to_string(differs.top()) + " " + std::to_string(differs.width()) + "x" +
                                   std::to_string(differs.height()))
                                      .c_str());
    }
  }

  // A sensor or a message sign moved along its segment in its property dialog is drawn where it
  // now is and nowhere else, and a click there picks it.
  void elementsMovedInTheirDialogsAreDrawnOnlyWhereTheyNowAre_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("positionEdit");
    QTest::newRow("sensor") << 6 << QStringLiteral("1078");
    QTest::newRow("message sign") << 7 << QStringLiteral("1129");
  }
  void elementsMovedInTheirDialogsAreDrawnOnlyWhereTheyNowAre() {
    QFETCH(int, kind);
    QFETCH(QString, positionEdit);
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    // Devices show with the segments.
    v.view->Layers.ShowSegments = v.view->Layers.ShowSensors = v.view->Layers.ShowVMS = 1;
    CTrafficNetwork& net = v.Net();
    CSegment* s = net.FindLink(0)->segments.front().Get();
    CSensor sensor;
    sensor.id = net.FirstFreeSensorId();
    net.MarkSensorId(sensor.id);
    sensor.segment = s;
    sensor.position = 0.9;
    CSensor* storedSensor = net.AddSensor(sensor);
    s->sensors.push_back(storedSensor);
    CControlDevice device;
    device.id = net.FirstFreeControlDeviceId();
    net.MarkControlDeviceId(device.id);
    device.type = 0;
    device.segment = s;
    device.lane = s->lanes.front();
    device.position = 0.9;
    CControlDevice* storedDevice = net.AddControlDevice(device);
    s->devices.push_back(storedDevice);
    v.view->OnUpdate();
    // A node drawn since: the view follows the edits where they are.
    v.view->OnToolCommand(CEditorView::kNode);
    v.ClickAt(50, 40);
    v.view->OnToolCommand(CEditorView::kSelect);
    QVERIFY(v.view->LastPictureWasPart());
    v.view->SelectionKind = kind;
    if (kind == 6) {
      v.doc->SelectedSensor = storedSensor;
    } else {
      v.doc->SelectedControlDevice = storedDevice;
    }
    v.view->RunModal = [&](QDialog& d) {
      d.show();
      QLineEdit* edit = d.findChild<QLineEdit*>(positionEdit);
      if (edit == nullptr) return int(QDialog::Rejected);
      edit->setText(QStringLiteral("0.20"));
      d.accept();
      return d.result();
    };
    v.view->OpenPropertiesDialog(Qt::NoModifier);
    QCOMPARE(kind == 6 ? storedSensor->position : storedDevice->position, 0.2);
    QCOMPARE(v.view->BackBuffer(), WholePicture(*v.view));
    if (kind == 6) {
      // The middle of the segment where the sensor now lies.
      std::optional<CDoublePoint> at;
      for (double fraction : {0.2, 0.8}) {
        CDoublePoint left, right;
        s->GetEdgePointsAt(fraction, left, right);
        const CDoublePoint middle{(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
        if (std::fabs(s->LocatePoint(middle) - 0.2) < 0.01) at = middle;
      }
      QVERIFY(at.has_value());
      QVERIFY(net.PickSensor(*at) == storedSensor);
    }
  }

  // The right button selects what it is pressed on, of the kind the control panel names, so that
  // the menu it opens acts on that element: 属性... opens its dialog at once. Pressed on nothing, it
  // lets go of the element of that kind selected before, whatever the kind.
  void rightButtonSelectsWhatItIsPressedOn() {
    EditView v;
    DrawSmallNetwork(*v.doc);
    CTrafficNetwork& net = v.Net();
    CZone zone;
    zone.id = net.FirstFreeZoneId();
    net.MarkZoneId(zone.id);
    zone.boundary = {CPoint(-80, -20), CPoint(-40, -20), CPoint(-40, -60), CPoint(-80, -60)};
    zone.labelPoint = CPoint(-60, -40);
    net.AssignNodesToZone(net.AddZone(zone));
    const CZone* storedZone = &net.Zones().front();
    v.view->Layers.ShowSensors = v.view->Layers.ShowZones = 1;
    v.view->OnUpdate();
    const CLink* ab = nullptr;
    for (const CLink& l : net.Links())
      if (l.name == "A-B") ab = &l;
    QVERIFY(ab != nullptr);
    const CSegment* sensorSegment = ab->GetLastSegment();
    const CSensor* sensor = sensorSegment->sensors.front().Get();
    const CDoublePoint onSensor = EditView::Middle(*sensorSegment);
    QVERIFY(net.PickSensor(onSensor) == sensor);
    int menus = 0;
    int dialogs = 0;
    v.view->RunContextMenu = [&](QMenu&) { ++menus; };
    v.view->RunModal = [&](QDialog&) {
      ++dialogs;
      return int(QDialog::Rejected);
    };
    struct Case {
      const char* what;
      int kind;
      CDoublePoint at;
      std::function<bool()> selected;
      int dialogs;  // 属性... afterwards
    };
    const CNode* a = nullptr;
    for (const CNode& n : net.Nodes())
      if (n.name == "A") a = &n;
    QVERIFY(a != nullptr);
    const Case cases[] = {
        {"node", 0, a->GetPosition(), [&] { return v.doc->SelectedNode.Get() == a; }, 0},
        {"link", 1, onSensor, [&] { return v.doc->SelectedLink.Get() == ab; }, 1},
        {"segment", 2, onSensor, [&] { return v.doc->SelectedSegment.Get() == sensorSegment; }, 0},
        {"sensor", 6, onSensor, [&] { return v.doc->SelectedSensor.Get() == sensor; }, 1},
        {"lane group", 3, onSensor,
         [&] {
           return v.doc->SelectedSegment.Get() == sensorSegment &&
                  v.doc->SelectedLaneGroup.Get() == sensorSegment->laneGroups.front().Get();
         },
         1},
        {"zone", 8, {-50, -50}, [&] { return v.doc->SelectedZone.Get() == storedZone; }, 0},
    };
    for (const Case& c : cases) {
      v.doc->ForgetSelection();
      v.view->SelectionKind = c.kind;
      menus = dialogs = 0;
      Click(v.Client(), v.At(c.at.x, c.at.y), Qt::RightButton);
      QCOMPARE(menus, 1);
      QVERIFY2(c.selected(), c.what);
      v.view->OnProperties();
      QVERIFY2(dialogs == c.dialogs, c.what);
      // The node's and the segment's dialogs are modeless: closed again.
      if (v.view->NodeDialog != nullptr)
        v.view->OnPropertyDialogDone(IPropertyDialogOwner::kCancel, IPropertyDialogOwner::kNodeDialog);
      if (v.view->SegmentDialog != nullptr)
        v.view->OnPropertyDialogDone(IPropertyDialogOwner::kCancel, IPropertyDialogOwner::kSegmentDialog);
      // Pressed on nothing, the right button lets the selection go: the menu acts on nothing.
      Click(v.Client(), v.At(10, -10), Qt::RightButton);
      QCOMPARE(menus, 2);
      QVERIFY2(!c.selected(), c.what);
      QVERIFY2(!v.view->HoldsSelection(c.kind), c.what);
    }
  }

  // 网络校正 says in the log what it did to the lane connections: kept (否) or made anew by the
  // default rule (是), and the turns without a lane it gave lanes, U-turns and prohibited turns
  // aside. The routing closes a turn no lane serves: the sample without its left turn from link 0
  // into link 7 gets it back either way; the defaults alone would leave it (and the sample's three
  // other left turns into the two-lane cross streets) without a lane.
  void networkCorrectionLogsTheLaneConnectionsItMakes_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("line");
    const QString changes = QStringLiteral("网络校正: 改动了 2 个节点的位置, 19 条节点连接在节点处的排序号 (upSortNum, downSortNum), "
                                           "6 个节段的右边线在节点处的接合 (下次保存时按左边线和宽度重算, 不保留), ");
    QTest::newRow("kept") << int(platform::IUserDialogs::kIdNo)
                          << changes + QStringLiteral("1 条车道的车道连接; 原有的车道连接保留, 节点处共有车道连接 46 条; 为 1 个没有车道连接的转向补上了车道连接 "
                                                      "(没有车道连接的转向不通行): 节点 1 处从节段 0 到节段 7。");
    QTest::newRow("made anew") << int(platform::IUserDialogs::kIdYes)
                               << changes + QStringLiteral("2 条车道的车道连接; 车道连接已按默认规则重新生成, 节点处共有车道连接 45 条; 为 4 个没有车道连接的"
                                                           "转向补上了车道连接 (没有车道连接的转向不通行): 节点 1 处从节段 0 到节段 7, "
                                                           "节点 1 处从节段 2 到节段 9, 节点 2 处从节段 3 到节段 11, 节点 2 处从节段 4 到节段 13。");
  }
  void networkCorrectionLogsTheLaneConnectionsItMakes() {
    QFETCH(int, answer);
    QFETCH(QString, line);
    SampleWindow w;
    CMainFrame& frame = w.frame;
    platform::ScriptedUserDialogs& dialogs = w.dialogs;
    CTrafficNetwork& net = frame.Document().Network();
    test_net::RemoveTurnLanes(net, net.FindLink(0), net.FindLink(7));
    QVERIFY(!net.FindLink(0)->HasLaneInto(7));
    dialogs.ReplyMessageBox(answer);
    frame.UpdateCommandUI();
    frame.Action(cmd::kCorrectNetwork)->trigger();
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    CHorzExtentListBox& log = frame.Panel().Log();
    QCOMPARE(log.item(log.count() - 1)->text(), line);
    QVERIFY(net.FindLink(0)->HasLaneInto(7));
  }

  // 添加转弯禁止线 on the sample's left turn from 人民路 west (segment 0) into 解放路 north (segment
  // 7), and the same two clicks again: the turn has its lane connection 2 -> 21 back, and the save
  // writes the lane connections byte for byte as the file had them. Saved and opened again in
  // between, the prohibition keeps no connections: taking it off gives the default rule's, the left
  // lane's alone, and says so.
  void turnProhibitionTakenOffGivesTheTurnItsLanesBack_data() {
    QTest::addColumn<bool>("reopened");
    QTest::addColumn<QString>("line");
    QTest::newRow("at once") << false << QStringLiteral("取消转弯禁止: 节点 1 处从节段 0 到节段 7, 恢复了禁止前的车道连接 (车道 2 → 21)。");
    QTest::newRow("saved and opened again")
        << true
        << QStringLiteral("取消转弯禁止: 节点 1 处从节段 0 到节段 7, 禁止前的车道连接没有记下 (禁止读自路网文件, "
                          "或禁止前这个转向没有车道连接), 按默认规则生成了车道连接 (车道 2 → 21)。");
  }
  void turnProhibitionTakenOffGivesTheTurnItsLanesBack() {
    QFETCH(bool, reopened);
    QFETCH(QString, line);
    SampleWindow w;
    CMainFrame& frame = w.frame;
    platform::ScriptedUserDialogs& dialogs = w.dialogs;
    const auto laneConnections = [&w] {
      const std::string text = test_files::ReadBytes(w.sample.File("sample.dat"));
      const std::size_t from = text.find("[Lane Connections]");
      return text.substr(from, text.find("} // end of Lane Connections") - from);
    };
    const std::string before = laneConnections();
    const auto clickTheTurn = [&frame] {
      CZKTView& view = frame.View();
      view.OnZoomWholeNetwork();
      view.OnToolCommand(CEditorView::kTurnProhibitor);
      const CTrafficNetwork& net = frame.Document().Network();
      for (const int segment : {0, 7}) Click(view.viewport(), view.WorldToWindow(EditView::Middle(*net.FindSegment(segment))));
      view.OnToolCommand(CEditorView::kSelect);
    };
    clickTheTurn();
    QVERIFY(frame.Document().Network().IsTurnProhibited(0, 7));
    QVERIFY(!frame.Document().Network().FindLink(0)->HasLaneInto(7));
    if (reopened) {
      QVERIFY(frame.Document().OnFileSave());
      QVERIFY(frame.OpenDocument(w.sample.NetworkPath()));
      QVERIFY(frame.Document().Network().IsTurnProhibited(0, 7));
    }
    clickTheTurn();
    CTrafficNetwork& net = frame.Document().Network();
    QVERIFY(!net.IsTurnProhibited(0, 7));
    CHorzExtentListBox& log = frame.Panel().Log();
    QCOMPARE(log.item(log.count() - 1)->text(), line);
    QVERIFY(frame.Document().OnFileSave());
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    QCOMPARE(laneConnections(), before);
  }

  // 网络校正 on the sample, answered 否: it gives every link its place at its nodes, which the file
  // left unset, moves two nodes to their links' ends and joins right edges at nodes, and says so.
  // Run again after the save (which lays the right edges again beside the left ones), it finds
  // nothing a save would keep to correct, says so, changes nothing and the document stays unmodified.
  void networkCorrectionSaysWhatItChangesAndNothingTheSecondTime() {
    SampleWindow w;
    CMainFrame& frame = w.frame;
    platform::ScriptedUserDialogs& dialogs = w.dialogs;
    CZKTDoc& doc = frame.Document();
    CHorzExtentListBox& log = frame.Panel().Log();
    const QString kept = QStringLiteral("原有的车道连接保留, 节点处共有车道连接 46 条; 除掉头和禁止的转向外, 每个转向都有车道连接。");
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);
    frame.UpdateCommandUI();
    frame.Action(cmd::kCorrectNetwork)->trigger();
    QCOMPARE(log.item(log.count() - 1)->text(),
             QStringLiteral("网络校正: 改动了 2 个节点的位置, 19 条节点连接在节点处的排序号 (upSortNum, downSortNum), 6 个节段的"
                            "右边线在节点处的接合 (下次保存时按左边线和宽度重算, 不保留); ") +
                 kept);
    QVERIFY(doc.IsModified());
    QVERIFY(doc.OnFileSave());
    QVERIFY(!doc.IsModified());
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);
    frame.UpdateCommandUI();
    frame.Action(cmd::kCorrectNetwork)->trigger();
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    QCOMPARE(log.item(log.count() - 1)->text(), QStringLiteral("网络校正: 路网没有需要校正之处, 没有改动; ") + kept);
    QVERIFY(!doc.IsModified());
  }

  // On the sample as a user meets it: link 15 clicked, then the right button pressed far from every
  // element. The menu it opens acts on nothing: its 删除 and 属性... say what to select first, and
  // link 15 stays.
  void rightButtonOnNothingLeavesItsMenuNothingToActOn() {
    task_test::ScratchSample sample;
    const std::unique_ptr<CMainFrame> shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    view.OnZoomWholeNetwork();
    view.SetSelectionKind(1);
    const CLink* link = doc.Network().FindLink(15);
    QVERIFY(link != nullptr);
    int dialogsRun = 0;
    view.RunModal = [&dialogsRun](QDialog&) {
      ++dialogsRun;
      return int(QDialog::Rejected);
    };
    for (const int command : {cmd::kDelete, cmd::kProperties}) {
      Click(view.viewport(), view.WorldToWindow(EditView::Middle(*link->GetFirstSegment())));
      QVERIFY(doc.SelectedLink.Get() == link);
      int menus = 0;
      view.RunContextMenu = [&](QMenu& menu) {
        ++menus;
        QVERIFY(menu.actions().contains(frame.Action(command)));
        frame.Action(command)->trigger();
      };
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      Click(view.viewport(), QPoint(4, 4), Qt::RightButton);
      QCOMPARE(menus, 1);
      QVERIFY(!doc.SelectedLink);
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      QVERIFY(platform::GbkToUtf8(dialogs.Log().back().text).rfind("请先", 0) == 0);
      QVERIFY(doc.Network().FindLink(15) == link);
      QCOMPARE(dialogsRun, 0);
      QVERIFY(!doc.IsModified());
    }
  }

  // 切分节段 and 更正各边线交点 act where the context menu was opened; from the menu bar, by mouse
  // or keys, they act on the selection and never where the mouse last rested on the picture: the
  // split asks for the right button (there is no point on the segment to split at), the correction
  // takes the selected node.
  void menuBarCommandsActOnTheSelectionNotOnTheMouse() {
    struct Dialogs : platform::ScriptedUserDialogs {
      int SelectIntersection(int) override { return kNoIntersection; }
    } dialogs;
    task_test::ScratchSample sample;
    const std::unique_ptr<CMainFrame> shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    platform::ScopedUserDialogs installed(dialogs);
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    CTrafficNetwork& net = doc.Network();
    view.OnZoomWholeNetwork();
    const auto at = [&view](const CDoublePoint& p) { return view.WorldToWindow(p); };
    const auto fromContextMenu = [&](int command, const CDoublePoint& p) {
      view.RunContextMenu = [&frame, command](QMenu& menu) {
        QVERIFY(menu.actions().contains(frame.Action(command)));
        frame.Action(command)->trigger();
      };
      Click(view.viewport(), at(p), Qt::RightButton);
      view.RunContextMenu = nullptr;
    };

    // The longest segment, selected with a click a fifth from its start; the mouse then rests
    // four fifths along it.
    const CSegment* longest = nullptr;
    for (const CSegment& s : net.Segments())
      if (longest == nullptr || s.GetLength(false) > longest->GetLength(false)) longest = &s;
    const int segmentId = longest->id;
    const CLink* link = longest->link.Get();
    const std::size_t pieces = link->segments.size();
    const double length = longest->GetLength(false);
    const auto pointAt = [&net, segmentId](double along) {
      CDoublePoint left, right;
      net.FindSegment(segmentId)->GetEdgePointsAt(along, left, right);
      return CDoublePoint{(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
    };
    view.SetSelectionKind(2);
    Click(view.viewport(), at(pointAt(0.2)));
    QVERIFY(doc.SelectedSegment.Get() == net.FindSegment(segmentId));
    Move(view.viewport(), at(pointAt(0.8)));
    // From the menu bar, by mouse or keys: in the segment's middle, where neither the click nor the
    // mouse was, and without a word.
    const std::size_t told = dialogs.Log().size();
    frame.Action(cmd::kSplitSegment)->trigger();
    QCOMPARE(dialogs.Log().size(), told);
    QCOMPARE(link->segments.size(), pieces + 1);
    QVERIFY(doc.IsModified());
    const double half = net.FindSegment(segmentId)->GetLength(false);
    QVERIFY2(std::abs(half / length - 0.5) < 0.02, qPrintable(QString::number(half / length)));
    // From the context menu opened a fifth from the segment's start: the piece there is a fifth
    // of it.
    view.SetSelectionKind(2);
    fromContextMenu(cmd::kSplitSegment, pointAt(0.2));
    QCOMPARE(link->segments.size(), pieces + 2);
    const double first = net.FindSegment(segmentId)->GetLength(false);
    QVERIFY2(std::abs(first / half - 0.2) < 0.02 || std::abs(first / half - 0.8) < 0.02,
             qPrintable(QString::number(first / half)));

    // Two nodes apart: the one selected, and the one the mouse rests on.
    const CNode* selected = nullptr;
    const CNode* under = nullptr;
    for (const CNode& n : net.Nodes()) {
      if (selected == nullptr) {
        selected = &n;
      } else if (std::hypot(n.x - selected->x, n.y - selected->y) > 100.0) {
        under = &n;
        break;
      }
    }
    QVERIFY(selected != nullptr && under != nullptr);
    view.SetSelectionKind(0);
    Click(view.viewport(), at(selected->GetPosition()));
    QVERIFY(doc.SelectedNode.Get() == selected);
    Move(view.viewport(), at(under->GetPosition()));
    frame.Action(cmd::kCorrectNodeBoundary)->trigger();
    QVERIFY(doc.SelectedNode.Get() == selected);
    fromContextMenu(cmd::kCorrectNodeBoundary, under->GetPosition());
    QVERIFY(doc.SelectedNode.Get() == under);
  }

  // A signal device whose dialog makes it another kind of device takes its timing plans along (the
  // log says so); one that stays a signal keeps them.
  void signalDeviceMadeAnotherKindTakesItsPlans() {
    for (const int type : {int(CControlDevice::kMultiPeriodSignal), int(CControlDevice::kMessageSign)}) {
      EditView v;
      DrawSmallNetwork(*v.doc);
      CTrafficNetwork& net = v.Net();
      CControlDevice* device = nullptr;
      for (const CControlDevice& d : net.ControlDevices())
        if (d.type == CControlDevice::kMultiPeriodSignal) device = net.FindControlDevice(d.id);
      QVERIFY(device != nullptr);
      const int plans = device->id + CControlDevice::kSignalControllerIdOffset;
      QVERIFY(net.FindSignalController(plans) != nullptr);
      QString status;
      QObject::connect(v.view.get(), &CEditorView::statusPaneChanged, v.view.get(),
                       [&status](int pane, const QString& text, int) {
                         if (pane == 0) status = text;
                       });
      v.view->SelectionKind = 7;
      v.doc->SelectedControlDevice = device;
      v.view->RunModal = [type](QDialog& d) {
        d.show();
        d.findChild<QComboBox*>(QStringLiteral("1077"))->setCurrentIndex(type);
        d.accept();
        return d.result();
      };
      v.view->OnProperties();
      QCOMPARE(device->type, type);
      const bool kept = type == CControlDevice::kMultiPeriodSignal;
      QCOMPARE(net.FindSignalController(plans) != nullptr, kept);
      QVERIFY(net.FindControlDevice(device->id) == device);
      QCOMPARE(status.contains(QStringLiteral("的控制方案随之删除")), !kept);
    }
  }

  // The segment tools draw on the selected link: without one, the first click says what to select
  // and draws nothing.
  void segmentToolsWithoutALinkSayWhatToSelect() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    const int segments = v.Net().GetSegmentCount();
    for (const int tool : {int(CEditorView::kStraightSegment), int(CEditorView::kArcSegment)}) {
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      v.doc->ForgetSelection();
      v.view->OnToolCommand(tool);
      v.ClickAt(-50, 20);
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      QVERIFY(platform::GbkToUtf8(dialogs.Log().at(0).text).rfind("请先选择要画节段的节点连接", 0) == 0);
      QCOMPARE(v.Net().GetSegmentCount(), segments);
      v.view->OnToolCommand(CEditorView::kSelect);
    }
  }

  // After an outline point of a segment was dragged with Ctrl, the right button on the segment
  // selects it and its menu offers the segment's commands at once.
  void rightClickAfterDraggingAnOutlinePointOffersTheSegmentsCommands() {
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    CSegment* s = v.Net().FindLink(0)->segments.front().Get();
    v.view->SelectionKind = 2;
    v.ClickOn(*s);
    QVERIFY(v.doc->SelectedSegment.Get() == s);
    const CDoublePoint corner = s->GetOutlinePoint(0);
    const QPoint from = v.At(corner.x, corner.y);
    SendMouse(v.Client(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(v.view->SelectedOutlinePoint, 0);
    SendMouse(v.Client(), QEvent::MouseMove, from + QPoint(0, -8), Qt::NoButton, Qt::ControlModifier);
    SendMouse(v.Client(), QEvent::MouseButtonRelease, from + QPoint(0, -8), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(!(s->GetOutlinePoint(0) == corner));
    int menus = 0;
    v.view->RunContextMenu = [&](QMenu&) { ++menus; };
    const CDoublePoint middle = EditView::Middle(*s);
    Click(v.Client(), v.At(middle.x, middle.y), Qt::RightButton);
    QCOMPARE(menus, 1);
    QVERIFY(v.doc->SelectedSegment.Get() == s);
    QCOMPARE(v.view->SelectedOutlinePoint, -1);
  }

  // With the segments shown, a click on a link's drawn outline or a few pixels beside it selects
  // the link, with either button; a left click that hits nothing keeps the link selected before,
  // a right click there lets it go (its menu acts on what the button is on).
  void aLinksDrawnOutlineSelectsItWithinAFewPixels_data() {
    QTest::addColumn<double>("pixels");  // beyond the right edge; negative: beyond the left edge
    QTest::addColumn<bool>("hits");
    QTest::newRow("on the right edge") << 0.0 << true;
    QTest::newRow("2 px beside the right edge") << 2.0 << true;
    QTest::newRow("3 px beside the left edge") << -3.0 << true;
    QTest::newRow("12 px beside the right edge") << 12.0 << false;
  }
  void aLinksDrawnOutlineSelectsItWithinAFewPixels() {
    QFETCH(double, pixels);
    QFETCH(bool, hits);
    EditView v;
    v.DrawLink(-60, 0, 60, 0, false);
    v.DrawLink(-60, 80, 60, 80, false);
    v.view->Layers.ShowLinks = 0;
    v.view->Layers.ShowSegments = 1;
    v.view->OnUpdate();
    CLink* link = v.Net().FindLink(0);
    CLink* other = v.Net().FindLink(1);
    const CSegment& s = *link->segments.front();
    CDoublePoint left, right;
    s.GetEdgePointsAt(0.5, left, right);
    const double width = std::hypot(right.x - left.x, right.y - left.y);
    const CDoublePoint across{(right.x - left.x) / width, (right.y - left.y) / width};
    const CDoublePoint edge = pixels >= 0.0 ? right : left;
    const double metres = pixels / 4.0;  // 4 pixels a metre
    const QPoint at = v.At(edge.x + across.x * metres, edge.y + across.y * metres);
    v.view->SelectionKind = 1;
    v.view->RunContextMenu = [](QMenu&) {};
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      v.doc->SelectedLink = other;
      Click(v.Client(), at, button);
      QVERIFY(v.doc->SelectedLink.Get() == (hits ? link : button == Qt::LeftButton ? other : nullptr));
    }
  }

 private:
  test_settings::ScopedUserSettings settings_;  // segments read their defaults there
};

CORVANE_APP_TEST(ViewEditTest);
#include "test_viewedit.moc"
