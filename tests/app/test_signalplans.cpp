// Signal plans edited on the document and through the phase dialog of the view, the sensor data
// entered per sensor, and the toll-station command with the travel-time replay it prepares.

#include <QAction>
#include <QComboBox>
#include <QTimeEdit>
#include <QtTest>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/DlgSensorData.h"
#include "dialogs/DlgSignalPhase.h"
#include "dialogs/GridCtrl.h"
#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Loader.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/draw/NetworkDrawState.h"
#include "paths/PathTable.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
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

  // The phase dialog of a message that arrives after its node went closes without storing.
  void phaseDialogWithoutItsNode() {
    CMainFrame frame;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    Junction j(doc);
    doc.SelectedNode = j.n;
    view.OnSignalPhaseSettings();
    QPointer<CDlgSignalPhase> dialog = view.PhaseDialog;
    doc.SelectedNode = CNodeRef();
    dialog->OnApplyButton();
    QVERIFY(!view.PhaseDialog && !view.ShowSignalPhase);
    QCOMPARE(doc.Network().GetSignalControllerCount(), 0);
  }

  // The sensor-data command shows the observations of the selected sensor per OD interval of the
  // run; OK puts what was typed into the document's tables and marks the document modified.
  void sensorDataEntry() {
    ScratchSample sample;
    CMainFrame frame;
    QVERIFY(frame.OpenDocument(sample.NetworkPath()));
    CZKTDoc& doc = frame.Document();
    QVERIFY(doc.PrepareDtaSystem(false));
    const CSensor& sensor = doc.Network().Sensors().front();
    doc.SelectedSensor = &test_net::Writable(sensor);
    doc.SetSensorObservations(sensor.id, {120, 130.4, 0, 95, 1, 2, 3, 4}, {});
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
    QCOMPARE(flows[1], 130.4);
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
