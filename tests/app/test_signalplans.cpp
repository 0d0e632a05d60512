// Signal plans edited on the document and through the phase dialog of the view, the sensor data
// entered per sensor, and the toll-station command with the travel-time replay it prepares.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkDrawing.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgNode.h"
#include "dialogs/DlgSensorData.h"
#include "dialogs/DlgSignalPhase.h"
#include "dialogs/GridCtrl.h"
#include "dialogs/HorzExtentListBox.h"
#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Loader.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"
#include "paths/PathTable.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"

using task_test::ScratchSample;

namespace {

constexpr int kHour = 3600;

// A T junction: A -> N, then N -> B straight on and N -> C to the left; a second approach D -> N.
struct Junction {
  CZKTDoc& doc;
  CNode* a;
  CNode* n;
  CNode* b;
  CNode* c;
  CLink* in;
  CLink* straight;
  CLink* left;
  CLink* other;  // N -> A: leaves N but is not hit where the clicks land

  explicit Junction(CZKTDoc& d) : doc(d) {
    CTrafficNetwork& net = doc.Network();
    a = test_net::NewNode(net, 0, 0);
    n = test_net::NewNode(net, 100, 0);
    b = test_net::NewNode(net, 200, 0);
    c = test_net::NewNode(net, 100, 100);
    in = test_net::NewLink(net, a, n);
    test_net::NewSegment(net, in, {0, 0}, {90, 0});
    straight = test_net::NewLink(net, n, b);
    test_net::NewSegment(net, straight, {110, 0}, {200, 0});
    left = test_net::NewLink(net, n, c);
    test_net::NewSegment(net, left, {100, 10}, {100, 100});
    other = test_net::NewLink(net, n, a);
    test_net::NewSegment(net, other, {90, 30}, {0, 30});
    test_net::UpdateLinks(net);
  }
  // A point inside the first segment of `link`.
  static CDoublePoint On(const CLink* link) { return link->GetFirstSegment()->GetLanePointAt(0.5, 0.5); }
};

// A multi-period signal device on the segment (the segment lists it, as a read network does).
CControlDevice* AddSignalDevice(CTrafficNetwork& net, CSegment* segment) {
  CControlDevice device;
  device.id = net.FirstFreeControlDeviceId();
  net.MarkControlDeviceId(device.id);
  device.type = CControlDevice::kMultiPeriodSignal;
  device.segment = segment;
  CControlDevice* stored = net.AddControlDevice(device);
  segment->devices.push_back(stored);
  return stored;
}

std::vector<int> StartTimes(const CSignalController* controller) {
  std::vector<int> starts;
  if (controller != nullptr) controller->GetPlanStartTimes(starts);
  return starts;
}

CSignalPhase PhaseWith(int green) {
  CSignalPhase p;
  p.phaseID = 1;
  p.greenTime = green;
  return p;
}

// The sample's window on a scratch copy with the toll records beside it.
struct TollSample {
  ScratchSample sample;
  std::unique_ptr<CMainFrame> frame = std::make_unique<CMainFrame>();
  std::filesystem::path toll = sample.folder.Root() / "toll";
  TollSample() {
    std::filesystem::copy(task_test::SampleFolder() / "toll", toll);
    if (!frame->OpenDocument(sample.NetworkPath())) qFatal("the sample did not open");
  }
};

platform::IUserDialogs::StatTimeRange Range(int fromHour, int toHour, int minutes) {
  CSimTime date, start, end;
  date.SetDateTime(2026, 3, 2, 0, 0, 0);
  start.SetDateTime(2026, 3, 2, fromHour, 0, 0);
  end.SetDateTime(2026, 3, 2, toHour, 0, 0);
  return {true, date.value, start.value, end.value, minutes};
}

// The replay's colours of the segments as the view's drawing state holds them (empty when the
// replay coloured none).
std::map<int, CSegmentStyle> ReplayColours(CZKTDoc& doc) {
  CNetworkDrawState state;
  platform::RecordingDrawContext dc;
  doc.DrawReplay(dc, state);
  std::map<int, CSegmentStyle> colours;
  if (!state.HasMeasures()) return colours;
  for (const CSegment& s : doc.Network().Segments()) colours[s.id] = state.StyleOf(s);
  return colours;
}

// `part` appears in `all` as one run of records.
bool Contains(const std::vector<platform::DrawRecord>& all, const std::vector<platform::DrawRecord>& part) {
  return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

}  // namespace

class SignalPlanTest : public QObject {
  Q_OBJECT
 private slots:
  // Clicks toggle a movement in the current phase: twice leaves the phase as it was; phase numbers
  // outside 1..16, a link that does not enter the node and a point on no out-link change nothing.
  void togglingMovements() {
    CZKTDoc doc;
    Junction j(doc);
    QVERIFY(j.straight->GetFirstSegment()->HitTest(Junction::On(j.straight)));
    doc.CurrentPhase = 2;
    doc.ToggleNodePhaseMovement(j.n, j.in, Junction::On(j.left));
    const CPhaseMap before = doc.PhaseMap;
    QCOMPARE(before.at(2).linkMovements.size(), size_t(1));
    QVERIFY(before.at(2).linkMovements[0].second == CLinkRef(j.left));
    doc.ToggleNodePhaseMovement(j.n, j.in, Junction::On(j.straight));
    QCOMPARE(doc.PhaseMap.at(2).linkMovements.size(), size_t(2));
    doc.ToggleNodePhaseMovement(j.n, j.in, Junction::On(j.straight));
    QVERIFY(doc.PhaseMap.at(2).linkMovements == before.at(2).linkMovements);

    struct Case {
      const char* what;
      int phase;
      CLink* from;
      CDoublePoint at;
    } cases[] = {
        {"phase 0", 0, j.in, Junction::On(j.straight)},
        {"phase 17", 17, j.in, Junction::On(j.straight)},
        {"phase -1", -1, j.in, Junction::On(j.straight)},
        {"a link leaving the node", 2, j.straight, Junction::On(j.left)},
        {"no out-link under the point", 2, j.in, {150, 300}},
        {"no link", 2, nullptr, Junction::On(j.straight)},
    };
    for (const Case& c : cases) {
      doc.CurrentPhase = c.phase;
      doc.ToggleNodePhaseMovement(j.n, c.from, c.at);
      QVERIFY2(doc.PhaseMap.size() == 1 && doc.PhaseMap.at(2).linkMovements == before.at(2).linkMovements, c.what);
    }
  }

  // Apply on a node without a controller creates a type-4 controller with a fresh id; a second
  // Apply with the same start replaces the plan. A segment without a signal device gets none.
  void applyingPlans() {
    CZKTDoc doc;
    Junction j(doc);
    CSignalController existing;
    existing.id = doc.Network().FirstFreeSignalControllerId();
    doc.Network().MarkSignalControllerId(existing.id);
    existing.SetNode(j.a);
    doc.Network().AddSignalController(existing);
    j.a->signalControllerId = existing.id;

    doc.SelectedNode = j.n;
    doc.PhaseMap = {{1, PhaseWith(30)}};
    doc.ApplyNodePhasePlan(8 * kHour);
    const CSignalController* made = doc.NodeController();
    QVERIFY(made != nullptr);
    QCOMPARE(made->typeCode, int(CSignalController::kNodeController));
    QVERIFY(made->id != existing.id);
    QCOMPARE(j.n->signalControllerId, made->id);
    QVERIFY(made->node == CNodeRef(j.n));

    doc.PhaseMap = {{1, PhaseWith(45)}, {2, PhaseWith(20)}};
    doc.ApplyNodePhasePlan(8 * kHour);
    QCOMPARE(doc.Network().GetSignalControllerCount(), 2);
    QCOMPARE(StartTimes(doc.NodeController()), std::vector<int>{8 * kHour});
    doc.LoadNodePhasePlan(8 * kHour);
    QCOMPARE(doc.PhaseMap.size(), size_t(2));
    QCOMPARE(doc.PhaseMap.at(1).greenTime, 45);
    // A start without a plan loads nothing.
    doc.LoadNodePhasePlan(9 * kHour);
    QVERIFY(doc.PhaseMap.empty());

    doc.SelectedSegment = j.straight->GetFirstSegment();
    doc.PhaseMap = {{1, PhaseWith(30)}};
    doc.ApplyDevicePhasePlan(8 * kHour);
    QCOMPARE(doc.Network().GetSignalControllerCount(), 2);
    // With a signal device the controller takes the device's id + 80000, none from the pool.
    const CControlDevice* device = AddSignalDevice(doc.Network(), j.straight->GetFirstSegment());
    doc.ApplyDevicePhasePlan(8 * kHour);
    QVERIFY(doc.DeviceController() != nullptr);
    QCOMPARE(doc.DeviceController()->id, device->id + CControlDevice::kSignalControllerIdOffset);
    QCOMPARE(doc.DeviceController()->typeCode, int(CSignalController::kSegmentController));
  }

  // Deleting a device signal with a device of another segment selected deletes nothing; with the
  // segment's own device both the device and the segment's controller go.
  void deletingDeviceSignals() {
    CZKTDoc doc;
    Junction j(doc);
    CSegment* own = j.straight->GetFirstSegment();
    CSegment* elsewhere = j.left->GetFirstSegment();
    CControlDevice* device = AddSignalDevice(doc.Network(), own);
    const int deviceId = device->id;
    doc.SelectedSegment = own;
    doc.PhaseMap = {{1, PhaseWith(30)}};
    doc.ApplyDevicePhasePlan(8 * kHour);
    QCOMPARE(doc.Network().GetSignalControllerCount(), 1);

    doc.SelectedSegment = elsewhere;
    doc.SelectedControlDevice = device;
    doc.DeleteDeviceSignal();
    QVERIFY(doc.Network().FindControlDevice(deviceId) == device);
    QCOMPARE(doc.Network().GetSignalControllerCount(), 1);
    QVERIFY(doc.SelectedControlDevice);

    doc.SelectedSegment = own;
    doc.DeleteDeviceSignal();
    QVERIFY(doc.Network().FindControlDevice(deviceId) == nullptr);
    QCOMPARE(doc.Network().GetSignalControllerCount(), 0);
    QVERIFY(!doc.SelectedControlDevice);
    QVERIFY(doc.PhaseMap.empty());
    QVERIFY(own->devices.empty());

    // The node signal goes with its command; without a controller nothing happens.
    doc.SelectedNode = j.n;
    doc.ApplyNodePhasePlan(kHour);
    doc.DeleteNodeSignal();
    QCOMPARE(doc.Network().GetSignalControllerCount(), 0);
    QCOMPARE(j.n->signalControllerId, -1);
    doc.DeleteNodeSignal();
  }

  // Through the view and the phase dialog: the node's plan at 08:00 shows in the grid; adding
  // 07:30 lists it first; Apply stores the grid as the 07:30 plan; OK keeps both starts, marks the
  // document modified and ends the edit. Cancel stores nothing.
  void phaseDialogOnANode() {
    CMainFrame frame;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    Junction j(doc);
    doc.SelectedNode = j.n;
    CSignalPhase first = PhaseWith(40);
    first.linkMovements.push_back({j.in, j.straight});
    doc.PhaseMap = {{1, first}};
    doc.ApplyNodePhasePlan(8 * kHour);
    doc.PhaseMap.clear();

    frame.UpdateCommandUI();
    QVERIFY(frame.Action(cmd::kSignalPhases)->isEnabled());
    frame.Action(cmd::kSignalPhases)->trigger();
    QPointer<CDlgSignalPhase> dialog = view.PhaseDialog;
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QVERIFY(view.ShowSignalPhase && !view.ShowControlPlan);
    QCOMPARE(doc.CurrentPhase, 1);
    QCOMPARE(dialog->GetCellText(1, 2), QStringLiteral("40"));
    QCOMPARE(doc.PhaseMap.at(1).linkMovements.size(), size_t(1));

    WhenModal([](QWidget* modal) {
      modal->findChild<QTimeEdit*>()->setTime(QTime(7, 30, 0));
      qobject_cast<QDialog*>(modal)->accept();
    });
    dialog->OnAddPlan();
    QCOMPARE(dialog->findChild<QComboBox*>()->itemText(0), QStringLiteral("07:30:00"));
    // The new plan has no phases yet: the old plan's values are gone from the grid.
    QVERIFY(doc.PhaseMap.empty());
    QCOMPARE(dialog->GetCellText(1, 2), QString());
    doc.CurrentPhase = 1;
    doc.ToggleNodePhaseMovement(j.n, j.in, Junction::On(j.left));
    dialog->SetCellText(1, 2, QStringLiteral("25"));
    dialog->OnApplyButton();
    dialog->OnOK();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QVERIFY(!view.PhaseDialog && !view.ShowSignalPhase);
    QVERIFY(!doc.SelectedNode);
    QVERIFY(doc.IsModified());
    const CSignalController* controller = doc.Network().FindSignalController(j.n->signalControllerId);
    QCOMPARE(StartTimes(controller), (std::vector<int>{7 * kHour + 1800, 8 * kHour}));
    CPhaseMap stored;
    controller->GetPlan(7 * kHour + 1800, stored);
    QCOMPARE(stored.at(1).greenTime, 25);
    QVERIFY(stored.at(1).linkMovements.at(0).second == CLinkRef(j.left));

    // Cancel: the edit ends, the plans stay.
    doc.SelectedNode = j.n;
    view.OnSignalPhaseSettings();
    dialog = view.PhaseDialog;
    dialog->SetCellText(1, 2, QStringLiteral("99"));
    dialog->OnCancel();
    QCOMPARE(StartTimes(controller), (std::vector<int>{7 * kHour + 1800, 8 * kHour}));
    QVERIFY(!doc.SelectedNode && !view.PhaseDialog);
  }

  // What the user types into the grid and confirms with 确定 alone is the plan when the dialog is
  // opened again: a green time changed, and the times typed for a phase that has no movements
  // yet. An entry that is no time is refused where it is typed and the plan keeps its value;
  // 取消 drops what was typed.
  void okKeepsWhatTheGridShows() {
    CMainFrame frame;
    // After the document, which installs the window's own.
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    Junction j(doc);
    doc.SelectedNode = j.n;
    CSignalPhase first = PhaseWith(35);
    first.linkMovements.push_back({j.in, j.straight});
    doc.PhaseMap = {{1, first}};
    doc.ApplyNodePhasePlan(8 * kHour);
    doc.PhaseMap.clear();

    // Types `text` into the value cell of `phase`, `row` as the user would, and leaves the cell.
    const auto type = [&](int phase, int row, const char* text) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      auto* grid = view.PhaseDialog->findChild<CGridCtrl*>();
      grid->SetFocusCell(row, phase);
      QTest::keyClick(grid, Qt::Key_0);
      auto* editor = grid->viewport()->findChild<QLineEdit*>();
      QVERIFY(editor != nullptr);
      editor->setText(QString::fromUtf8(text));
      const bool taken = dialogs.PendingReplies() == 0;  // a refusal answers its message
      QCOMPARE(grid->EndEditing(), taken);
    };
    const auto reopen = [&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      doc.SelectedNode = j.n;
      view.OnSignalPhaseSettings();
      QVERIFY(view.PhaseDialog);
    };
    const auto ok = [&] {
      for (QPushButton* b : view.PhaseDialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("确定")) b->click();
    };

    reopen();
    type(1, 2, "40");
    type(3, 2, "20");
    type(3, 3, "3");
    ok();
    QVERIFY(!view.PhaseDialog && !view.ShowSignalPhase);
    reopen();
    QCOMPARE(view.PhaseDialog->GetCellText(1, 2), QStringLiteral("40"));
    QCOMPARE(view.PhaseDialog->GetCellText(3, 2), QStringLiteral("20"));
    QCOMPARE(view.PhaseDialog->GetCellText(3, 3), QStringLiteral("3"));
    const CSignalController* controller = doc.Network().FindSignalController(j.n->signalControllerId);
    CPhaseMap stored;
    controller->GetPlan(8 * kHour, stored);
    QCOMPARE(stored.at(1).greenTime, 40);
    QCOMPARE(stored.at(1).linkMovements.size(), size_t(1));
    QCOMPARE(stored.at(3).phaseID, 3);
    QCOMPARE(stored.at(3).amberTime, 3);

    for (const char* refused : {"abc", "-7"}) {
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      type(1, 2, refused);
      QCOMPARE(view.PhaseDialog->GetCellText(1, 2), QStringLiteral("40"));
    }
    ok();
    QVERIFY(!view.PhaseDialog);
    reopen();
    QCOMPARE(view.PhaseDialog->GetCellText(1, 2), QStringLiteral("40"));

    type(1, 2, "55");
    view.PhaseDialog->OnCancel();
    reopen();
    QCOMPARE(view.PhaseDialog->GetCellText(1, 2), QStringLiteral("40"));
    view.PhaseDialog->OnCancel();
    QCOMPARE(dialogs.PendingReplies(), size_t(0));
  }

  // With no plan selected Apply and OK store nothing (no plan at midnight); phase numbers outside
  // 1..16 leave the current phase; drawing a phase the plan lacks adds none to it.
  void noPlanSelectedStoresNothing() {
    CMainFrame frame;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    Junction j(doc);
    doc.SelectedNode = j.n;
    view.OnSignalPhaseSettings();
    QVERIFY(view.PhaseDialog);
    QVERIFY(!view.PhaseDialog->GetSelectedPlanStart());
    doc.ToggleNodePhaseMovement(j.n, j.in, Junction::On(j.left));
    view.PhaseDialog->OnApplyButton();
    QCOMPARE(doc.Network().GetSignalControllerCount(), 0);
    QCOMPARE(j.n->signalControllerId, -1);

    for (int phase : {0, 17, -3, 100}) {
      view.OnSelectIndex(phase);
      QCOMPARE(doc.CurrentPhase, 1);
    }
    view.OnSelectIndex(5);
    QCOMPARE(doc.CurrentPhase, 5);
    const CPhaseMap before = doc.PhaseMap;
    platform::RecordingDrawContext dc;
    view.DrawNetwork(dc);
    QCOMPARE(doc.PhaseMap.size(), before.size());
    QVERIFY(doc.PhaseMap.count(5) == 0);

    view.PhaseDialog->OnOK();
    QCOMPARE(doc.Network().GetSignalControllerCount(), 0);
  }

  // While a node's phases or a device's plan are edited, the selected segment's turns are drawn in
  // blue and the lane connections are off; OK and Cancel give the layer back as it was.
  void planEditingShowsTheSegmentsTurns() {
    struct Case {
      int kind;  // 0 the node's signal, 1 the device's plan
      bool ok;
      int laneConnect;
    };
    const Case cases[] = {{0, true, 1}, {0, false, 1}, {0, true, 0}, {1, false, 1}, {1, true, 0}};
    for (const Case& c : cases) {
      const QByteArray what = QByteArray::number(c.kind) + (c.ok ? " ok " : " cancel ") + QByteArray::number(c.laneConnect);
      CMainFrame frame;
      CZKTDoc& doc = frame.Document();
      CZKTView& view = frame.View();
      frame.resize(900, 700);
      frame.show();
      QVERIFY(QTest::qWaitForWindowExposed(&frame));
      Junction j(doc);
      CTrafficNetwork& net = doc.Network();
      net.RegenerateLaneConnections(j.in);
      CSegment* approach = j.in->GetLastSegment();
      view.m_ptCentre = {100.0, 30.0};
      view.Scale = 0.5;
      view.Layers.ShowLaneConnect = c.laneConnect;

      doc.SelectedSegment = approach;
      if (c.kind == 0) {
        doc.SelectedNode = j.n;
        view.OnSignalPhaseSettings();
      } else {
        view.SelectionKind = 7;
        doc.SelectedControlDevice = AddSignalDevice(net, approach);
        view.OnControlPlanSettings();
      }
      QPointer<CDlgSignalPhase> dialog = view.PhaseDialog;
      QVERIFY2(dialog, what);
      // Where the view now shows the junction.
      platform::RecordingDrawContext turns;
      net.DrawSegmentMovements(*approach, turns, view.Origin(), view.Scale);
      QVERIFY2(!turns.Records().empty(), what);
      platform::RecordingDrawContext connections;
      CNetworkDrawing::DrawLaneConnections(connections, net, view.Frame());
      QVERIFY2(!connections.Records().empty(), what);
      QVERIFY2(view.Layers.ShowLaneConnect == 0, what);
      QCheckBox* laneBox = frame.Panel().findChild<QCheckBox*>(QStringLiteral("1124"));
      QVERIFY2(laneBox != nullptr && !laneBox->isChecked(), what);
      platform::RecordingDrawContext dc;
      view.DrawNetwork(dc);
      QVERIFY2(Contains(dc.Records(), turns.Records()), what);
      for (const platform::DrawRecord& r : turns.Records()) QVERIFY2(r.state.pen.colour == MakeRgb(0, 0, 255), what);
      QVERIFY2(!Contains(dc.Records(), connections.Records()), what);

      if (c.ok)
        dialog->OnOK();
      else
        dialog->OnCancel();
      QVERIFY2(!view.PhaseDialog, what);
      QVERIFY2(view.Layers.ShowLaneConnect == c.laneConnect, what);
      QVERIFY2(laneBox->isChecked() == (c.laneConnect != 0), what);
      dc.Clear();
      view.DrawNetwork(dc);
      QVERIFY2(!Contains(dc.Records(), turns.Records()), what);
      QVERIFY2(Contains(dc.Records(), connections.Records()) == (c.laneConnect != 0), what);
    }
  }

  // While a node's phases are edited, a click on an approach selects it, whatever element kind
  // the control panel names, and its possible turns show in blue; a click on an exit puts that
  // turn into the current phase. The node edited stays selected through clicks, the right button
  // and 查找. A device's plan is reached from its link, its segment or the device; a click on the
  // segment downstream toggles the movement, and the device stays selected.
  void planEditingClicksAsAUserMakesThem() {
    CMainFrame frame;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    Junction j(doc);
    CTrafficNetwork& net = doc.Network();
    net.RegenerateLaneConnections(j.in);
    CSegment* approach = j.in->GetLastSegment();
    QWidget* client = view.viewport();
    const auto at = [&view](const CDoublePoint& p) { return view.WorldToWindow(p); };
    // The panel's kinds a user may have chosen when opening the dialog; the layers as they were
    // (查找 below shows the nodes).
    const CNetworkLayers layers = view.Layers;
    for (const int kind : {0, 1, 2, 6, 7}) {
      const QByteArray what = "kind " + QByteArray::number(kind);
      view.Layers = layers;
      doc.ForgetSelection();
      view.SelectionKind = kind;
      doc.SelectedNode = j.n;
      view.OnSignalPhaseSettings();
      QVERIFY2(view.PhaseDialog, what);
      // The junction in the middle of the view above the dialog, near enough to click its roads.
      QVERIFY2(view.Scale <= 0.5, what);
      const QPoint junction = at(j.n->GetPosition());
      QVERIFY2(client->rect().contains(junction), what);
      QVERIFY2(!view.PhaseDialog->frameGeometry().contains(client->mapToGlobal(junction)), what);
      Click(client, at(Junction::On(j.in)));
      QVERIFY2(doc.SelectedSegment.Get() == approach, what);
      QVERIFY2(doc.SelectedNode.Get() == j.n, what);
      platform::RecordingDrawContext turns;
      net.DrawSegmentMovements(*approach, turns, view.Origin(), view.Scale);
      QVERIFY2(!turns.Records().empty(), what);
      platform::RecordingDrawContext dc;
      view.DrawNetwork(dc);
      QVERIFY2(Contains(dc.Records(), turns.Records()), what);
      Click(client, at(Junction::On(j.left)));
      QVERIFY2(doc.PhaseMap.count(doc.CurrentPhase) == 1, what);
      QVERIFY2(doc.PhaseMap.at(doc.CurrentPhase).linkMovements ==
                   std::vector<CLinkMovement>({CLinkMovement(CLinkRef(j.in), CLinkRef(j.left))}),
               what);
      // Another node under the right button or found: the plan's node stays.
      view.RunContextMenu = [](QMenu&) {};
      Click(client, at(j.b->GetPosition()), Qt::RightButton);
      view.FindElement(0, j.c->id);
      QVERIFY2(doc.SelectedNode.Get() == j.n && view.PhaseDialog, what);
      view.PhaseDialog->OnCancel();
      QVERIFY2(!view.PhaseDialog, what);
    }

    CControlDevice* device = AddSignalDevice(net, approach);
    CSegment* downstream = j.straight->GetFirstSegment();
    struct Reach {
      int kind;
      std::function<void()> select;
    };
    const Reach reaches[] = {{1, [&] { doc.SelectedLink = j.in; }},
                             {2, [&] { doc.SelectedSegment = approach; }},
                             {7, [&] { doc.SelectedControlDevice = device; }}};
    for (const Reach& r : reaches) {
      const QByteArray what = "kind " + QByteArray::number(r.kind);
      doc.ForgetSelection();
      view.SelectionKind = r.kind;
      r.select();
      frame.UpdateCommandUI();
      QVERIFY2(frame.Action(cmd::kControlPlan)->isEnabled(), what);
      frame.Action(cmd::kControlPlan)->trigger();
      QVERIFY2(view.PhaseDialog && view.ShowControlPlan, what);
      QVERIFY2(doc.SelectedControlDevice.Get() == device && doc.SelectedSegment.Get() == approach, what);
      Click(client, at(Junction::On(j.straight)));
      QVERIFY2(doc.SelectedControlDevice.Get() == device && doc.SelectedSegment.Get() == approach, what);
      QVERIFY2(doc.PhaseMap.count(doc.CurrentPhase) == 1 &&
                   doc.PhaseMap.at(doc.CurrentPhase).segmentMovements ==
                       std::vector<CSegmentMovement>({CSegmentMovement(CSegmentRef(approach), CSegmentRef(downstream))}),
               what);
      view.PhaseDialog->OnCancel();
    }
  }

  // Deleting a link removes the timing plans of both its end intersections, and deleting a node
  // those of its own and of the intersections at the far ends of its links: the control panel's
  // log names each intersection whose plans went (signal.txt loses them at the next save). A
  // delete that takes no plan writes no such line.
  void deletesNameTheIntersectionsWhosePlansWent() {
    struct Case {
      const char* what;
      int kind;
      int from;  // a link from -> to, or with kind 0 the node `from`
      int to;
      const char* logged;  // empty: no line
    };
    const Case cases[] = {
        {"the link between the two signals", 1, 1, 2, "节点 1 (人民路与解放路口), 节点 2 (人民路与建设路口)"},
        {"a link into one signal", 1, 0, 1, "以下交叉口的信号配时方案随之删除 (保存后不再写入 signal.txt): 节点 1 (人民路与解放路口)。"},
        {"a freeway link", 1, 8, 9, ""},
        {"a node beside a signal", 0, 5, -1, "删除节点 5, 以下交叉口的信号配时方案随之删除 (保存后不再写入 signal.txt): 节点 1 (人民路与解放路口)。"},
    };
    for (const Case& c : cases) {
      ScratchSample sample;
      CMainFrame frame;
      QVERIFY(frame.OpenDocument(sample.NetworkPath()));
      CZKTDoc& doc = frame.Document();
      CTrafficNetwork& net = doc.Network();
      frame.View().SelectionKind = c.kind;
      if (c.kind == 0) {
        doc.SelectedNode = net.FindNode(c.from);
      } else {
        for (const CLink& l : net.Links())
          if (l.upstreamNode->id == c.from && l.downstreamNode->id == c.to) doc.SelectedLink = &test_net::Writable(l);
      }
      QVERIFY2(doc.SelectedNode || doc.SelectedLink, c.what);
      CHorzExtentListBox& log = frame.Panel().Log();
      const int lines = log.count();
      frame.Action(cmd::kDelete)->trigger();
      QVERIFY2(doc.IsModified(), c.what);
      if (std::string(c.logged).empty()) {
        QVERIFY2(log.count() == lines, c.what);
        continue;
      }
      QVERIFY2(log.count() == lines + 1, c.what);
      const QString line = log.item(log.count() - 1)->text();
      QVERIFY2(line.contains(QString::fromUtf8(c.logged)), qPrintable(line));
      QCOMPARE(frame.StatusPane(0)->text(), QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
  }

  // A value refused in a modeless dialog, as a user types it and dismisses the message with Enter:
  // the message stands over that dialog, which is the active window again afterwards with the
  // focus in its field, so that the next keys reach the field. Delete then does not delete the
  // node the dialog edits: -5 in 相位1/绿灯 and Tab in the phase grid; a coordinate that is no
  // number and 确定 in the node dialog.
  void aRefusedValueLeavesTheKeysInTheDialogThatRefused() {
    for (const bool grid : {true, false}) {
      const char* what = grid ? "phase grid" : "node dialog";
      CMainFrame frame;  // with the window's own message boxes
      frame.resize(900, 700);
      frame.show();
      QVERIFY(QTest::qWaitForWindowActive(&frame));
      CZKTDoc& doc = frame.Document();
      CZKTView& view = frame.View();
      Junction j(doc);
      const int node = j.n->id;
      view.SetSelectionKind(0);
      doc.SelectedNode = j.n;
      frame.Action(grid ? cmd::kSignalPhases : cmd::kProperties)->trigger();
      QWidget* dialog =
          grid ? static_cast<QWidget*>(view.PhaseDialog.data()) : static_cast<QWidget*>(view.NodeDialog);
      QVERIFY2(dialog != nullptr && dialog->isVisible(), what);
      dialog->activateWindow();
      QTRY_VERIFY2(QGuiApplication::focusWindow() == dialog->windowHandle(), what);
      QWidget* field = grid ? static_cast<QWidget*>(dialog->findChild<CGridCtrl*>())
                            : dialog->findChild<QLineEdit*>(QStringLiteral("1049"));
      QVERIFY2(field != nullptr, what);
      field->setFocus();
      QWidget* owner = nullptr;
      QString said;
      WhenModal([&owner, &said](QWidget* box) {
        owner = box->parentWidget();
        said = qobject_cast<QMessageBox*>(box)->text();
        QTest::keyClick(box, Qt::Key_Return);
      });
      // Keys go where the window system sends them: to the focus widget of the active window.
      const auto key = [](auto k) { QTest::keyClick(static_cast<QWidget*>(nullptr), k); };
      if (grid) {
        static_cast<CGridCtrl*>(field)->SetFocusCell(2, 1);
        key('-');
        key('5');
        key(Qt::Key_Tab);
        QCoreApplication::processEvents();  // the refusal is told once the editor has closed
      } else {
        key(Qt::Key_End);
        key('x');
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("1051")), Qt::LeftButton);
      }
      QCoreApplication::processEvents();
      QVERIFY2(!said.isEmpty(), what);
      QVERIFY2(owner == dialog, what);
      QVERIFY2(QApplication::activeWindow() == dialog, what);
      QWidget* focus = QApplication::focusWidget();
      QVERIFY2(focus == field || field->isAncestorOf(focus), what);
      key(Qt::Key_Delete);
      QVERIFY2(doc.Network().FindNode(node) != nullptr, what);
      if (grid) {
        QCOMPARE(view.PhaseDialog->GetCellText(1, 2), QString());
        view.PhaseDialog->OnCancel();
      } else {
        view.OnPropertyDialogDone(IPropertyDialogOwner::kCancel, IPropertyDialogOwner::kNodeDialog);
      }
    }
  }

  // While the phase dialog edits a node's or a device's plans, an edit that would take away what
  // it edits (the node or the device, a road its movements run on, the plans themselves, or the
  // selection it is stored through) is refused with a message, and the dialog's 应用 then stores
  // the grid; an edit elsewhere is made, and the dialog goes on as well. Deletes come from the keys
  // (Delete after a click on an approach) and from the menus.
  void editsThatWouldTakeWhatAPlanDialogEditsAreRefused() {
    enum Plan { kNodePlan, kDevicePlan };
    struct Case {
      const char* what;
      Plan plan;
      int kind;  // the control panel's kind while the command runs
      int command;  // 0: Delete pressed in the view after a click on the approach
      bool refused;
    };
    const Case cases[] = {
        {"node: Delete after a click on an approach", kNodePlan, 0, 0, true},
        {"node: 删除 of an approach", kNodePlan, 1, cmd::kDelete, true},
        {"node: 删除 of an exit", kNodePlan, 1, cmd::kDelete, true},
        {"node: 删除 of a road elsewhere", kNodePlan, 1, cmd::kDelete, false},
        {"node: 删除信号", kNodePlan, 0, cmd::kDeleteNodeSignal, true},
        {"node: 网络校正", kNodePlan, 0, cmd::kCorrectNetwork, true},
        {"device: 删除 of the device", kDevicePlan, 7, cmd::kDelete, true},
        {"device: 删除 of its link", kDevicePlan, 1, cmd::kDelete, true},
        {"device: 删除 of a road downstream", kDevicePlan, 1, cmd::kDelete, true},
        {"device: 删除 of a road elsewhere", kDevicePlan, 1, cmd::kDelete, false},
        {"device: 删除信号", kDevicePlan, 7, cmd::kDeleteDevicePlan, true},
        {"device: 合并下游节段", kDevicePlan, 2, cmd::kMergeDownstreamSegment, true},
    };
    for (const Case& c : cases) {
      CMainFrame frame;
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      frame.resize(900, 700);
      frame.show();
      QVERIFY(QTest::qWaitForWindowExposed(&frame));
      CZKTDoc& doc = frame.Document();
      CZKTView& view = frame.View();
      Junction j(doc);
      CTrafficNetwork& net = doc.Network();
      // A road away from the junction, and a second segment on the approach.
      CLink* elsewhere = test_net::NewLink(net, test_net::NewNode(net, 300, 200), test_net::NewNode(net, 400, 200));
      test_net::NewSegment(net, elsewhere, {300, 200}, {400, 200});
      test_net::UpdateLinks(net);
      // Each with a plan at 08:00 already.
      CControlDevice* device = nullptr;
      doc.PhaseMap = {{1, PhaseWith(30)}};
      if (c.plan == kNodePlan) {
        doc.SelectedNode = j.n;
        doc.ApplyNodePhasePlan(8 * kHour);
        view.SetSelectionKind(0);
        frame.Action(cmd::kSignalPhases)->trigger();
      } else {
        net.SplitSegment(j.in->GetFirstSegment(), 0.5);
        device = AddSignalDevice(net, j.in->GetFirstSegment());
        doc.SelectedSegment = device->segment;
        doc.ApplyDevicePhasePlan(8 * kHour);
        view.SetSelectionKind(7);
        doc.SelectedControlDevice = device;
        frame.Action(cmd::kControlPlan)->trigger();
      }
      QVERIFY2(view.PhaseDialog, c.what);
      const int deviceId = device != nullptr ? device->id : -1;
      const int links = net.GetLinkCount();
      const int nodes = net.GetNodeCount();
      const int segments = net.GetSegmentCount();
      view.SetSelectionKind(c.kind);
      const std::string name = c.what;
      if (name.find("approach") != std::string::npos || name.find("its link") != std::string::npos)
        doc.SelectedLink = j.in;
      if (name.find("exit") != std::string::npos || name.find("downstream") != std::string::npos)
        doc.SelectedLink = j.left;
      if (name.find("elsewhere") != std::string::npos) doc.SelectedLink = elsewhere;
      if (c.refused) dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      if (c.command == 0) {
        Click(view.viewport(), view.WorldToWindow(Junction::On(j.in)));
        QVERIFY2(doc.SelectedSegment.Get() == j.in->GetLastSegment(), c.what);
        QTest::keyClick(&view, Qt::Key_Delete);
      } else {
        if (c.command == cmd::kMergeDownstreamSegment) doc.SelectedSegment = device->segment;
        frame.UpdateCommandUI();
        frame.Action(c.command)->trigger();
      }
      QVERIFY2(dialogs.PendingReplies() == 0, c.what);
      if (c.refused) {
        const std::string said = platform::GbkToUtf8(dialogs.Log().back().text);
        QVERIFY2(said.find("请先单击“相位参数设置”对话框的“确定”或“取消”") != std::string::npos, said.c_str());
        QVERIFY2(net.GetLinkCount() == links && net.GetNodeCount() == nodes, c.what);
        QVERIFY2(net.GetSegmentCount() == segments, c.what);
        if (device != nullptr) QVERIFY2(net.FindControlDevice(deviceId) == device, c.what);
      } else {
        QVERIFY2(dialogs.Log().empty(), c.what);
        QVERIFY2(net.GetLinkCount() == links - 1, c.what);
      }
      // The dialog still edits its node's or device's plan, and 应用 stores what was typed.
      QVERIFY2(view.PhaseDialog && (c.plan == kNodePlan ? view.ShowSignalPhase : view.ShowControlPlan), c.what);
      QVERIFY2(c.plan == kNodePlan ? doc.SelectedNode.Get() == j.n : doc.SelectedControlDevice.Get() == device, c.what);
      WhenModal([](QWidget* modal) {
        modal->findChild<QTimeEdit*>()->setTime(QTime(7, 0, 0));
        qobject_cast<QDialog*>(modal)->accept();
      });
      view.PhaseDialog->OnAddPlan();
      QVERIFY2(view.PhaseDialog, c.what);
      view.PhaseDialog->SetCellText(1, 2, QStringLiteral("33"));
      view.PhaseDialog->OnApplyButton();
      const CSignalController* controller =
          c.plan == kNodePlan ? net.FindSignalController(j.n->signalControllerId)
                              : net.FindSignalController(deviceId + CControlDevice::kSignalControllerIdOffset);
      QVERIFY2(controller != nullptr, c.what);
      CPhaseMap stored;
      controller->GetPlan(7 * kHour, stored);
      QVERIFY2(stored.count(1) == 1 && stored.at(1).greenTime == 33, c.what);
      view.PhaseDialog->OnCancel();
      QVERIFY2(dialogs.PendingReplies() == 0, c.what);
    }
  }

  // A plan whose node or device went anyway, or no longer takes a plan, is never dropped without a
  // word: the dialog closes as its element goes, saying so in the log and the status bar; 应用 or
  // 确定 after its selection went, or on a device made another kind, says in a message that the
  // plan was not stored, and the dialog closes.
  void aPlanThatCannotBeStoredSaysSo() {
    enum Loss { kNodeDeleted, kNodeLetGo, kDeviceMadeAnotherKind };
    struct Case {
      const char* what;
      Loss loss;
      bool ok;  // 确定, else 应用
      const char* said;
    };
    const Case cases[] = {
        {"node deleted", kNodeDeleted, false, "节点 %1 已删除, “相位参数设置”对话框随之关闭, 其中未应用的修改没有保存。"},
        {"node let go, 应用", kNodeLetGo, false, "“相位参数设置”对话框中的方案没有保存: 节点 %1 已不再选中。"},
        {"node let go, 确定", kNodeLetGo, true, "“相位参数设置”对话框中的方案没有保存: 节点 %1 已不再选中。"},
        {"device made another kind", kDeviceMadeAnotherKind, false,
         "“相位参数设置”对话框中的方案没有保存: 控制设备 %1 已不是多时段信号控制设备。"},
    };
    for (const Case& c : cases) {
      CMainFrame frame;
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      CZKTDoc& doc = frame.Document();
      CZKTView& view = frame.View();
      Junction j(doc);
      CTrafficNetwork& net = doc.Network();
      int id = j.n->id;
      if (c.loss == kDeviceMadeAnotherKind) {
        CControlDevice* device = AddSignalDevice(net, j.in->GetFirstSegment());
        id = device->id;
        doc.SelectedControlDevice = device;
        view.OnControlPlanSettings();
      } else {
        doc.SelectedNode = j.n;
        view.OnSignalPhaseSettings();
      }
      QPointer<CDlgSignalPhase> dialog = view.PhaseDialog;
      QVERIFY2(dialog, c.what);
      dialog->SetCellText(1, 2, QStringLiteral("33"));
      const QString said = QString::fromUtf8(c.said).arg(id);
      switch (c.loss) {
        case kNodeDeleted:
          net.DeleteNode(j.n);
          break;
        case kNodeLetGo:
          doc.SelectedNode = CNodeRef();
          break;
        case kDeviceMadeAnotherKind:
          doc.SelectedControlDevice->type = CControlDevice::kMessageSign;
          break;
      }
      if (c.loss != kNodeDeleted) {
        QVERIFY2(dialog && dialog->isVisible(), c.what);
        dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        if (c.ok)
          dialog->OnOK();
        else
          dialog->OnApplyButton();
        QVERIFY2(dialogs.PendingReplies() == 0, c.what);
        QCOMPARE(QString::fromStdString(platform::GbkToUtf8(dialogs.Log().back().text)), said);
      } else {
        QVERIFY2(dialogs.Log().empty(), c.what);
        QCOMPARE(frame.StatusPane(0)->text(), QString(said).replace(QLatin1Char('\n'), QLatin1Char(' ')));
      }
      QVERIFY2(!view.PhaseDialog && !view.ShowSignalPhase && !view.ShowControlPlan, c.what);
      QCOMPARE(net.GetSignalControllerCount(), 0);
      CHorzExtentListBox& log = frame.Panel().Log();
      QVERIFY2(log.count() > 0 && log.item(log.count() - 1)->text().contains(QStringLiteral("对话框随之关闭")), c.what);
    }
  }

  // The sensor-data command shows the observations of the selected sensor per OD interval of the
  // run; OK puts what was typed into the document's tables and marks the document modified. A
  // fraction of a vehicle, which no file holds (a flow of 130.4 would be saved as 130), is refused
  // by the document as by the grid.
  void sensorDataEntry() {
    ScratchSample sample;
    CMainFrame frame;
    QVERIFY(frame.OpenDocument(sample.NetworkPath()));
    CZKTDoc& doc = frame.Document();
    QVERIFY(doc.PrepareDtaSystem(false));
    const CSensor& sensor = doc.Network().Sensors().front();
    doc.SelectedSensor = &test_net::Writable(sensor);
    QVERIFY(!doc.SetSensorObservations(sensor.id, {120, 130.4, 0, 95, 1, 2, 3, 4}, {}));
    QVERIFY(!doc.Dta().Observations.HasEnteredValues());
    QVERIFY(doc.SetSensorObservations(sensor.id, {120, 130, 0, 95, 1, 2, 3, 4}, {}));
    std::vector<double> flows, speeds;
    QStringList shown;
    WhenModal([&](QWidget* modal) {
      auto* grid = modal->findChild<CGridCtrl*>();
      for (int row = 1; row <= 4; ++row) shown << grid->GetItemText(row, 1);
      grid->SetItemText(1, 1, QStringLiteral("121"));
      grid->SetItemText(2, 1, QString());
      grid->SetItemText(3, 1, QStringLiteral("abc"));
      qobject_cast<QDialog*>(modal)->accept();
    });
    frame.UpdateCommandUI();
    QVERIFY(frame.Action(cmd::kEnterSensorData)->isEnabled());
    frame.Action(cmd::kEnterSensorData)->trigger();
    QCOMPARE(shown, (QStringList{"120", "130", "0", "95"}));
    doc.GetSensorObservations(sensor.id, flows, speeds);
    QCOMPARE(flows.size(), size_t(8));
    QCOMPARE(flows[0], 121.0);
    QCOMPARE(flows[1], 130.0);
    QCOMPARE(flows[2], 0.0);
    QCOMPARE(flows[3], 95.0);
    QVERIFY(doc.IsModified());

    // Cancel changes nothing.
    doc.MarkModified(false);
    WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    frame.Action(cmd::kEnterSensorData)->trigger();
    QVERIFY(!doc.IsModified());

    // Shift with the properties of a sensor opens the data entry, not the sensor dialog.
    bool dataEntry = false;
    WhenModal([&](QWidget* modal) {
      dataEntry = modal->findChild<CGridCtrl*>() != nullptr;
      qobject_cast<QDialog*>(modal)->reject();
    });
    frame.View().SetSelectionKind(6);
    frame.View().OpenPropertiesDialog(Qt::ShiftModifier);
    QVERIFY(dataEntry);
  }

  // The replay colours the expressway between the stations as the time line goes: at a step of
  // each slice, whatever the view's quantity, every segment of the stations' links is drawn in a
  // colour of the speed scale in place of its plain one.
  void replayColoursTheExpressway() {
    TollSample s;
    CZKTDoc& doc = s.frame->Document();
    CZKTView& view = s.frame->View();
    s.frame->resize(1200, 900);
    s.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.frame.get()));
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyStatTimeRange(Range(7, 9, 15));
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    const std::string records = (s.toll / "records.txt").string();
    doc.RunOpenFileDialog = [&](const std::string&, const std::string&) { return records; };
    task_test::WhenProgressEnds(doc);
    s.frame->Action(cmd::kTollStationOd)->trigger();
    QVERIFY(doc.LastTaskResult().Completed());
    s.frame->Action(cmd::kZoomWholeNetwork)->trigger();

    // The links from one station to the next, and how the view draws their segments' right edges.
    std::vector<int> stations;
    doc.Network().FillNodeIdsByName(doc.StationNames, stations);
    QCOMPARE(stations.size(), size_t(4));
    std::vector<const CSegment*> expressway;
    for (std::size_t k = 0; k + 1 < stations.size(); ++k)
      for (const CLink& link : doc.Network().Links())
        if (link.upstreamNode && link.downstreamNode && link.upstreamNode->id == stations[k] &&
            link.downstreamNode->id == stations[k + 1])
          for (const CSegmentRef& segment : link.segments) expressway.push_back(segment.Get());
    QVERIFY(expressway.size() >= 3);
    const auto edgeColours = [&]() {
      platform::RecordingDrawContext dc;
      view.DrawNetwork(dc);
      std::vector<COLORREF> colours;
      for (const CSegment* segment : expressway) {
        const CPoint from = network_draw::ToDevice(segment->rightStart, view.Origin(), view.Scale);
        const CPoint to = network_draw::ToDevice(segment->rightEnd, view.Origin(), view.Scale);
        COLORREF colour = 1;  // not drawn
        for (const platform::DrawRecord& r : dc.Records())
          if (r.kind == platform::DrawRecord::Kind::Line && r.points == std::vector<CPoint>{from, to})
            colour = r.state.pen.colour;
        colours.push_back(colour);
      }
      return colours;
    };
    const std::vector<COLORREF> plain = edgeColours();
    const std::set<COLORREF> speedScale{MakeRgb(255, 65, 0), MakeRgb(255, 255, 0), MakeRgb(132, 255, 0),
                                        MakeRgb(66, 195, 66), MakeRgb(57, 150, 74)};
    s.frame->Action(cmd::kStart)->trigger();
    QVERIFY(doc.Replaying);
    for (int quantity = 0; quantity <= 3; ++quantity) {
      view.SetAnimationQuantity(quantity);
      for (int step = 0; step < 120; ++step) {
        if (step % 15 == 7) {
          const std::vector<COLORREF> shown = edgeColours();
          for (std::size_t k = 0; k < expressway.size(); ++k) {
            const QByteArray what = "quantity " + QByteArray::number(quantity) + " step " + QByteArray::number(step) +
                                    " segment " + QByteArray::number(expressway[k]->id);
            QVERIFY2(plain[k] != 1, what);
            QVERIFY2(speedScale.count(shown[k]) == 1 && shown[k] != plain[k], what);
          }
        }
        view.OnTimer();
      }
      view.OnTimer();  // the next pass
    }

    // 暂停 keeps the replay's picture, as it keeps the animation's: the colours (the vehicle display
    // shows the plain road colours wherever nothing colours this picture's segments), and the title
    // with the date and range over the legend, until 启动 takes the replay on.
    view.SetAnimationQuantity(0);
    for (int step = 0; step < 7; ++step) view.OnTimer();
    const std::vector<COLORREF> running = edgeColours();
    const std::string title = platform::GbkToUtf8(view.ChartTitle());
    // The network holds no name of its road: the title names none (the sample's is 京沪高速, which
    // only its station names and record file know), only the date and the range.
    QVERIFY2(title.rfind("收费站间行程车速    2026年3月2日: ", 0) == 0 && title.find("高速") == std::string::npos,
             title.c_str());
    // The replay shows speeds worked out from travel times, not a simulated traffic state.
    QVERIFY(title.find("行程车速") != std::string::npos && title.find("交通状况") == std::string::npos);
    const auto titleDrawn = [&] {
      platform::RecordingDrawContext dc;
      view.DrawNetwork(dc);
      return std::any_of(dc.Records().begin(), dc.Records().end(), [&](const platform::DrawRecord& r) {
        return r.kind == platform::DrawRecord::Kind::Text && platform::GbkToUtf8(r.text) == title;
      });
    };
    s.frame->Action(cmd::kPause)->trigger();
    QVERIFY(!doc.Replaying);
    const double pausedAt = doc.Simulator()->CurrentTime;
    view.OnTimer();
    QCOMPARE(doc.Simulator()->CurrentTime, pausedAt);
    QCOMPARE(edgeColours(), running);
    view.SetAnimationQuantity(2);  // the speed legend under the title bar
    QVERIFY(titleDrawn());
    s.frame->Action(cmd::kStart)->trigger();
    QVERIFY(doc.Replaying);
    view.OnTimer();
    QCOMPARE(doc.Simulator()->CurrentTime, pausedAt + 60);
    s.frame->Action(cmd::kPause)->trigger();
  }

  // The toll command on the sample's records for 07:00 to 09:00 in 15-minute slices: the outputs
  // are written beside the records and announced; the replay steps 120 minutes and starts over,
  // its colours changing with the slice; paths.dat is left to the runs, and a full run afterwards
  // has every destination's paths. A range that does not end after its start is refused.
  void tollCommandAndReplay() {
    TollSample s;
    CZKTDoc& doc = s.frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyStatTimeRange(Range(7, 9, 15));
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    const std::string records = (s.toll / "records.txt").string();
    doc.RunOpenFileDialog = [&](const std::string&, const std::string&) { return records; };
    task_test::WhenProgressEnds(doc);
    s.frame->Action(cmd::kTollStationOd)->trigger();
    QVERIFY2(doc.LastTaskResult().Completed(), doc.LastTaskResult().message.c_str());
    for (const char* name : {"tollOD.dat", "od_for_matlab.dat", "avg_tt.dat"})
      QVERIFY2(std::filesystem::exists(s.toll / name), name);
    QVERIFY(!std::filesystem::exists(s.sample.File("paths.dat")));
    const auto log = dialogs.Log();
    QVERIFY(!log.empty());
    QCOMPARE(QString::fromStdString(platform::GbkToUtf8(log.back().text)), QStringLiteral("已生成收费站OD数据文件!"));
    QCOMPARE(doc.TollSlice, 15);
    QCOMPARE(doc.TollFolder, s.toll.string());
    QCOMPARE(doc.ReplaySteps, 120);
    QVERIFY(!doc.TravelTimes.empty());

    s.frame->Action(cmd::kStart)->trigger();
    QVERIFY(doc.Replaying);
    const double start = doc.Simulator()->CurrentTime;
    QCOMPARE(start, 7.0 * kHour);
    std::vector<std::map<int, CSegmentStyle>> colours;
    for (int step = 0; step < 120; ++step) {
      QCOMPARE(doc.ReplaySlice(), step / 15);
      if (step % 15 == 0 || step % 15 == 14) colours.push_back(ReplayColours(doc));
      doc.ReplayStep();
    }
    QCOMPARE(doc.Simulator()->CurrentTime, start + 7200);
    doc.ReplayStep();
    QCOMPARE(doc.Simulator()->CurrentTime, start);
    QCOMPARE(doc.ReplayIndex, 0);
    // Within a slice the colours hold; from one slice to the next they change somewhere.
    bool changed = false;
    for (std::size_t k = 0; k + 1 < colours.size(); k += 2) {
      QVERIFY(colours[k] == colours[k + 1]);
      if (k + 2 < colours.size() && colours[k + 1] != colours[k + 2]) changed = true;
    }
    QVERIFY(!colours.front().empty());
    QVERIFY(changed);

    // A range that ends at or before its start: refused with a message, nothing to replay.
    s.frame->Action(cmd::kPause)->trigger();
    for (int end : {7, 6}) {
      doc.TollEnd = CSimTime(Range(7, end, 15).end);
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      QVERIFY(!doc.StartTollTravelTimeReplay());
      QCOMPARE(doc.ReplaySteps, 0);
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // 启动 says there is nothing to start
      s.frame->Action(cmd::kStart)->trigger();
      QVERIFY(!doc.Replaying);
    }
    QCOMPARE(dialogs.PendingReplies(), size_t(0));

    // A full run afterwards: every loader's destination has its paths, and 启动 replays nothing.
    QVERIFY(doc.PrepareDtaSystem(false));
    for (const CLoader& loader : doc.Network().Loaders())
      QVERIFY(doc.PathTable()->HasDestination(loader.node ? loader.node->id : loader.id));
    QVERIFY(std::filesystem::exists(s.sample.File("paths.dat")));
    doc.Simulator()->RunMode = CSupplySimulator::kRunEstimation;
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    s.frame->Action(cmd::kStart)->trigger();
    QVERIFY(!doc.Replaying);
    QCOMPARE(dialogs.PendingReplies(), size_t(0));
  }
};

CORVANE_APP_TEST(SignalPlanTest);
#include "test_signalplans.moc"
