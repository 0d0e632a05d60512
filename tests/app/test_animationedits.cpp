// Edits while the animation runs: its simulation steps ahead on a thread of its own, which reads
// the signal controllers and writes the lane groups. Every command and dialog that changes the
// network or the run inputs passes the document's one gate first: the animation's thread has
// stopped when the edit begins, and the animation ends (its simulation was built from the network
// before the edit), but for the commands the simulation follows (incidents, split, merge), which
// only pause it; a toll replay stops. Under the sanitizers (and in `make tsan`) these rows also
// show that no edit meets the animation's thread, and nothing steps a simulation that points at
// what an edit removed.

#include <QAction>
#include <QDialog>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "core/SimTime.h"
#include "dialogs/DlgSignalPhase.h"
#include "dialogs/PropertyDialogOwner.h"
#include "dialogs/SignalPhaseOwner.h"
#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/QtModal.h"

using task_test::ScratchSample;
using task_test::WhenProgressEnds;

namespace {

// Scripted answers, and the intersection chooser of the node boundary correction answered "none"
// however often it asks.
class EditDialogs : public platform::ScriptedUserDialogs {
 public:
  int SelectIntersection(int) override { return kNoIntersection; }
};

// The sample in a shown window, its whole network in the view, and the means to start its
// animation and to click on its elements.
struct AnimatedSample {
  ScratchSample sample;
  std::unique_ptr<CMainFrame> frame = std::make_unique<CMainFrame>();
  CZKTDoc& doc = frame->Document();
  CZKTView& view = frame->View();
  EditDialogs dialogs;
  platform::ScopedUserDialogs installed{dialogs};

  AnimatedSample() {
    frame->resize(1400, 900);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame.get());
    if (!frame->OpenDocument(sample.NetworkPath())) qFatal("the sample did not open");
    view.OnZoomWholeNetwork();
    // Dialogs the view and the document run modally are accepted as they come.
    view.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
    doc.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
  }

  // Prepares the historical-OD animation when none is, starts it and lets its thread step. A network
  // without zones to animate (a new document, a MITSIMLab import) gives way to the sample again.
  void Animate() {
    if (Net().GetZoneCount() == 0) {
      if (doc.IsModified()) dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);
      if (!frame->OpenDocument(sample.NetworkPath())) qFatal("the sample did not open");
    }
    const CSupplySimulator* sim = doc.Simulator();
    if (sim == nullptr || sim->RunMode != CSupplySimulator::kRunHistoricalAnimation) {
      WhenProgressEnds(doc);
      frame->Action(cmd::kAnimateHistoricalOd)->trigger();
    }
    frame->Action(cmd::kStart)->trigger();
    if (!doc.IsAnimating() || !doc.WaitForAnimationPicture()) qFatal("the animation did not start");
    view.OnTimer();
  }

  // A command from its menu, which must be enabled for what is selected.
  void Run(int command) {
    frame->UpdateCommandUI();
    QAction* action = frame->Action(command);
    if (!QTest::qVerify(action->isEnabled(), "enabled", qPrintable(action->text()), __FILE__, __LINE__)) return;
    action->trigger();
  }
  void ClickAt(const CDoublePoint& p, Qt::KeyboardModifiers m = Qt::NoModifier) const {
    Click(view.viewport(), view.WorldToWindow(p), Qt::LeftButton, m);
  }
  // A click with an editing tool, then back to selecting.
  void ToolClick(int mode, const CDoublePoint& p) {
    view.OnToolCommand(mode);
    ClickAt(p);
    view.OnToolCommand(CEditorView::kSelect);
  }
  void CtrlDrag(const CDoublePoint& from, const CDoublePoint& to) const {
    SendMouse(view.viewport(), QEvent::MouseButtonPress, view.WorldToWindow(from), Qt::LeftButton, Qt::ControlModifier);
    SendMouse(view.viewport(), QEvent::MouseMove, view.WorldToWindow(to), Qt::NoButton, Qt::ControlModifier);
    SendMouse(view.viewport(), QEvent::MouseButtonRelease, view.WorldToWindow(to), Qt::LeftButton, Qt::ControlModifier);
  }

  CTrafficNetwork& Net() const { return doc.Network(); }
  // The middle of a segment's band, where a click picks it.
  static CDoublePoint Middle(const CSegment& s) {
    CDoublePoint left, right;
    s.GetEdgePointsAt(0.5, left, right);
    return {(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
  }
  CSegment* Segment(int id) const { return Net().FindSegment(id); }
  CSegment* SegmentWithNext() const {
    for (const CSegment& s : Net().Segments())
      if (s.GetNextSegment()) return Segment(s.id);
    return nullptr;
  }
  CNode* SignalisedNode() const {
    for (const CNode& n : Net().Nodes())
      if (n.signalControllerId >= 0) return Net().FindNode(n.id);
    return nullptr;
  }
  CControlDevice* SignalDevice() const {
    for (const CControlDevice& d : Net().ControlDevices())
      if (d.type == CControlDevice::kMultiPeriodSignal) return Net().FindControlDevice(d.id);
    return nullptr;
  }
  CSensor* FirstSensor() const { return Net().FindSensor(Net().Sensors().front().id); }
  // A point beside the network, where the tools find nothing.
  CDoublePoint Beside(double dx, double dy) const {
    const CDoubleRect e = Net().GetExtents();
    return {(e.left + e.right) / 2.0 + dx, (e.top + e.bottom) / 2.0 + dy};
  }
  std::string File(const char* name) const { return sample.File(name).string(); }
};

}  // namespace

class AnimationEditTest : public QObject {
  Q_OBJECT
 private slots:
  // One row per command that changes the network or the run inputs, each done while the
  // animation runs (prepared again when an edit ended it, and started, before every row):
  // afterwards it has ended, or, for what the simulation follows, paused (and goes on). Rows that
  // change the document leave it modified. The rows share one window, so the commands that remove
  // elements or replace the set come last.
  void everyEditStopsTheAnimationFirst() {
    AnimatedSample s;
    using Edit = std::function<void(AnimatedSample&)>;
    struct Case {
      const char* name;
      Edit edit;
      bool modifies;
      bool pausesOnly = false;  // the simulation follows the command: the animation goes on after it
    };
    const auto selectNode = [](AnimatedSample& a, CNode* node) {
      a.view.SetSelectionKind(0);
      a.doc.SelectedNode = node;
    };
    const auto selectSegment = [](AnimatedSample& a, CSegment* segment) {
      a.view.SetSelectionKind(2);
      a.doc.SelectedSegment = segment;
      a.view.MousePoint = AnimatedSample::Middle(*segment);
    };
    const Case cases[] = {
        {"节点", [](AnimatedSample& a) { a.ToolClick(CEditorView::kNode, a.Beside(0, 300)); }, true},
        {"单向连接",
         [](AnimatedSample& a) {
           a.view.OnToolCommand(CEditorView::kOneWayLink);
           a.ClickAt(a.Beside(-200, 350));
           a.ClickAt(a.Beside(200, 350));
           a.view.OnToolCommand(CEditorView::kSelect);
         },
         true},
        {"双向连接",
         [](AnimatedSample& a) {
           a.view.OnToolCommand(CEditorView::kTwoWayLink);
           a.ClickAt(a.Beside(-200, 420));
           a.ClickAt(a.Beside(200, 420));
           a.view.OnToolCommand(CEditorView::kSelect);
         },
         true},
        {"直线节段",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(1);
           a.doc.SelectedLink = a.Net().FindLink(a.Net().Links().back().id);
           a.view.OnToolCommand(CEditorView::kStraightSegment);
           a.ClickAt(a.Beside(-200, 420));
           a.ClickAt(a.Beside(0, 420));
           a.ClickAt(a.Beside(200, 420), Qt::ControlModifier);
           a.view.OnToolCommand(CEditorView::kSelect);
         },
         true},
        {"圆弧节段",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(1);
           a.doc.SelectedLink = a.Net().FindLink(a.Net().Links().back().id);
           a.view.OnToolCommand(CEditorView::kArcSegment);
           a.ClickAt(a.Beside(-200, 420));
           a.ClickAt(a.Beside(0, 440));
           a.ClickAt(a.Beside(200, 420), Qt::ControlModifier);
           a.view.OnToolCommand(CEditorView::kSelect);
         },
         true},
        {"车道连接", [](AnimatedSample& a) { a.ToolClick(CEditorView::kLaneConnector, AnimatedSample::Middle(*a.SegmentWithNext())); },
         false},
        {"转弯禁止", [](AnimatedSample& a) { a.ToolClick(CEditorView::kTurnProhibitor, AnimatedSample::Middle(*a.SegmentWithNext())); },
         false},
        {"检测器", [](AnimatedSample& a) { a.ToolClick(CEditorView::kSensor, AnimatedSample::Middle(*a.SegmentWithNext())); }, true},
        {"VMS与控制设备",
         [](AnimatedSample& a) { a.ToolClick(CEditorView::kControlDevice, AnimatedSample::Middle(a.Net().Segments().front())); },
         true},
        {"信号控制", [](AnimatedSample& a) { a.ToolClick(CEditorView::kSignal, AnimatedSample::Middle(a.Net().Segments().back())); },
         true},
        {"交通小区", [](AnimatedSample& a) { a.ToolClick(CEditorView::kZone, a.Beside(0, -300)); }, false},
        {"Ctrl+拖动节点",
         [selectNode](AnimatedSample& a) {
           CNode* node = a.SignalisedNode();
           selectNode(a, node);
           a.CtrlDrag(node->GetPosition(), {node->x + 2.0, node->y + 2.0});
         },
         true},
        {"Ctrl+拖动轮廓点",
         [selectSegment](AnimatedSample& a) {
           CSegment* segment = a.SegmentWithNext();
           selectSegment(a, segment);
           a.view.SelectedOutlinePoint = CSegment::kLeftEnd;
           const CDoublePoint end = segment->GetOutlinePoint(CSegment::kLeftEnd);
           a.CtrlDrag(end, {end.x, end.y + 1.0});
         },
         true},
        // The modeless dialogs pause the animation when they open, and again when their OK comes
        // after a 启动.
        {"节点属性",
         [selectNode](AnimatedSample& a) {
           selectNode(a, a.SignalisedNode());
           a.view.OpenPropertiesDialog(Qt::NoModifier);
           if (a.doc.IsAnimating()) return;
           a.Animate();
           a.view.OnPropertyDialogDone(IPropertyDialogOwner::kOk, IPropertyDialogOwner::kNodeDialog);
         },
         false},
        {"节段属性",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.view.OpenPropertiesDialog(Qt::NoModifier);
           if (a.doc.IsAnimating()) return;
           a.Animate();
           a.view.OnPropertyDialogDone(IPropertyDialogOwner::kOk, IPropertyDialogOwner::kSegmentDialog);
         },
         true},
        {"节点连接属性",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(1);
           a.doc.SelectedLink = a.Net().FindLink(a.Net().Links().front().id);
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         false},
        {"车道组属性",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.view.SetSelectionKind(3);
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         true},
        {"检测器属性",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(6);
           a.doc.SelectedSensor = a.FirstSensor();
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         true},
        {"VMS与控制设备属性",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(7);
           a.doc.SelectedControlDevice = a.SignalDevice();
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         true},
        {"检测数据录入",
         [](AnimatedSample& a) {
           a.doc.SelectedSensor = a.FirstSensor();
           WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
           a.Run(cmd::kEnterSensorData);
         },
         true},
        {"插入事件",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.Run(cmd::kInsertIncident);
         },
         false, true},
        {"取消事件",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.Run(cmd::kRemoveIncident);
         },
         false, true},
        {"信号相位设置 (应用)",
         [selectNode](AnimatedSample& a) {
           selectNode(a, a.SignalisedNode());
           a.Run(cmd::kSignalPhases);
           if (a.doc.IsAnimating() == false) return;
           a.view.OnPhaseDialogDone(ISignalPhaseOwner::Report::Apply);
           a.view.OnPhaseDialogDone(ISignalPhaseOwner::Report::Ok);
         },
         true},
        {"控制方案设置 (应用)",
         [](AnimatedSample& a) {
           CControlDevice* device = a.SignalDevice();
           a.doc.SelectedControlDevice = device;
           a.doc.SelectedSegment = device->segment;
           a.Run(cmd::kControlPlan);
           if (a.doc.IsAnimating() == false) return;
           a.view.OnPhaseDialogDone(ISignalPhaseOwner::Report::Apply);
           a.view.OnPhaseDialogDone(ISignalPhaseOwner::Report::Ok);
         },
         true},
        {"切分节段",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.Run(cmd::kSplitSegment);
         },
         true, true},
        {"合并下游节段",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.Run(cmd::kMergeDownstreamSegment);
         },
         true, true},
        {"更正各边线交点",
         [](AnimatedSample& a) {
           a.view.MousePoint = a.SignalisedNode()->GetPosition();
           a.Run(cmd::kCorrectNodeBoundary);
         },
         true},
        {"调整节点连接排序号",
         [selectNode](AnimatedSample& a) {
           CNode* node = a.SignalisedNode();
           selectNode(a, node);
           a.Run(cmd::kNumberLinks);
           for (const CLink& link : a.Net().Links()) {
             if (link.upstreamNode.Get() != node || a.doc.SelectedLink.Get() == &link) continue;
             a.ClickAt(AnimatedSample::Middle(*link.GetFirstSegment()));
             break;
           }
         },
         true},
        {"需求数据...",
         [](AnimatedSample& a) {
           a.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // the pages never opened are not written
           a.Run(cmd::kDemandData);
         },
         false},
        {"PCE系数设定...", [](AnimatedSample& a) { a.Run(cmd::kPceFactors); }, true},
        {"自定义...", [](AnimatedSample& a) { a.Run(cmd::kCustomize); }, false},
        {"Webster单点固定配时",
         [](AnimatedSample& a) {
           a.dialogs.ReplyPlanStartTime({true, CSimTime(8, 0, 0).value});
           WhenProgressEnds(a.doc);
           a.Run(cmd::kWebsterTiming);
         },
         true},
        {"导出MITSIMLab",
         [](AnimatedSample& a) {
           a.dialogs.ReplyFileName(a.File("sample.MITSIMDat"));
           a.Run(cmd::kExportMitsim);
         },
         false},
        {"导入GIS",
         [](AnimatedSample& a) {
           test_files::WriteBytes(a.sample.File("map.txt"), "{ 0:0 10:0 10:10 }\n");
           a.dialogs.ReplyFileName(a.File("map.txt"));
           a.Run(cmd::kImportGis);
         },
         false},
        {"删除",
         [selectNode](AnimatedSample& a) {
           selectNode(a, a.Net().FindNode(a.Net().Nodes().back().id));
           a.Run(cmd::kDelete);
         },
         true},
        {"删除信号 (节点)",
         [selectNode](AnimatedSample& a) {
           selectNode(a, a.SignalisedNode());
           a.Run(cmd::kDeleteNodeSignal);
         },
         true},
        {"删除信号 (设备)",
         [](AnimatedSample& a) {
           CControlDevice* device = a.SignalDevice();
           a.doc.SelectedControlDevice = device;
           a.doc.SelectedSegment = device->segment;
           a.Run(cmd::kDeleteDevicePlan);
         },
         true},
        {"路网更正",
         [](AnimatedSample& a) {
           a.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);  // keep the lane connections
           a.Run(cmd::kCorrectNetwork);
         },
         true},
        // From here on the DTA set is replaced or released: each row prepares the animation anew.
        {"保存", [](AnimatedSample& a) { a.Run(cmd::kFileSave); }, false},
        {"另存为",
         [](AnimatedSample& a) {
           a.dialogs.ReplyFileName(a.File("copy.dat"));
           a.Run(cmd::kFileSaveAs);
         },
         false},
        {"系统参数设置...", [](AnimatedSample& a) { a.Run(cmd::kSystemParameters); }, false},
        {"导入MITSIMLab",
         [](AnimatedSample& a) {
           a.dialogs.ReplyFileName(a.File("sample.MITSIMDat"));
           a.Run(cmd::kImportMitsim);
         },
         true},
        {"打开", [](AnimatedSample& a) { QVERIFY(a.frame->OpenDocument(a.sample.NetworkPath())); }, false},
        {"新建", [](AnimatedSample& a) { a.Run(cmd::kFileNew); }, false},
    };
    for (const Case& c : cases) {
      s.Animate();
      s.doc.MarkModified(false);
      c.edit(s);
      QVERIFY2(!s.doc.IsAnimating(), c.name);
      const CSupplySimulator* sim = s.doc.Simulator();
      const bool resumable = sim != nullptr && sim->RunMode == CSupplySimulator::kRunHistoricalAnimation;
      QVERIFY2(resumable == c.pausesOnly, c.name);
      if (c.modifies) QVERIFY2(s.doc.IsModified(), c.name);
      s.view.OnToolCommand(CEditorView::kSelect);
      s.doc.ForgetSelection();
      QVERIFY2(s.dialogs.PendingReplies() == 0, c.name);
    }
  }

  // The toll travel-time replay stops at an edit as the animation pauses (启动 replays again).
  void anEditStopsTheTollReplay() {
    AnimatedSample s;
    std::filesystem::copy(task_test::SampleFolder() / "toll", s.sample.folder.Root() / "toll");
    CSimTime date, start, end;
    date.SetDateTime(2026, 3, 2, 0, 0, 0);
    start.SetDateTime(2026, 3, 2, 7, 0, 0);
    end.SetDateTime(2026, 3, 2, 9, 0, 0);
    s.dialogs.ReplyStatTimeRange({true, date.value, start.value, end.value, 15});
    s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // 已生成收费站OD数据文件!
    const std::string records = (s.sample.folder.Root() / "toll" / "records.txt").string();
    s.doc.RunOpenFileDialog = [records](const std::string&, const std::string&) { return records; };
    WhenProgressEnds(s.doc);
    s.Run(cmd::kTollStationOd);
    const std::vector<std::function<void()>> edits = {
        [&s] { s.ToolClick(CEditorView::kNode, s.Beside(0, 300)); },
        [&s] { s.Run(cmd::kPceFactors); },
    };
    for (const auto& edit : edits) {
      s.Run(cmd::kStart);
      QVERIFY(s.doc.Replaying);
      edit();
      QVERIFY(!s.doc.Replaying);
    }
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
  }
};

CORVANE_APP_TEST(AnimationEditTest);
#include "test_animationedits.moc"
