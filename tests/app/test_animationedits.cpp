// Edits while the animation runs: its simulation steps ahead on a thread of its own, which reads
// the signal controllers and writes the lane groups. Every command and dialog that changes the
// network or the run inputs makes its change inside the document's one edit (CDocumentEdit): the
// animation's thread has stopped when the edit begins. An edit that changed what the simulation
// does not follow ends the animation and releases the simulation (built from the network before
// the edit); the commands it follows (incidents, split, merge), and dialogs and sheets looked at
// and closed without a change, only hold it while they are handled, and it goes on. Under the sanitizers (and in `make tsan`) these rows also show that
// no edit meets the animation's thread, and nothing steps or draws a simulation that points at
// what an edit, a split or a rejoin removed.

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTime>
#include <QTimeEdit>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkDrawing.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "core/SimTime.h"
#include "dialogs/ColorSelectorDialog.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgControlDevice.h"
#include "dialogs/DlgIncident.h"
#include "dialogs/DlgLaneGroup.h"
#include "dialogs/DlgLink.h"
#include "dialogs/DlgNode.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgSegment.h"
#include "dialogs/DlgSensor.h"
#include "dialogs/DlgSignalPhase.h"
#include "dialogs/DlgSystemParams.h"
#include "dialogs/GradeLengthPCEPage.h"
#include "dialogs/GridCtrl.h"
#include "dialogs/HorzExtentListBox.h"
#include "dialogs/PropertyDialogOwner.h"
#include "dialogs/PropertySheet.h"
#include "dialogs/SegDlgTransportation.h"
#include "dialogs/SignalPhaseOwner.h"
#include "network/ControlDevice.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/QtModal.h"

using task_test::ScratchSample;
using task_test::WhenProgressEnds;

namespace {

// What the log and the status bar say when an edit ends the animation.
constexpr const char* kAnimationEnded =
    "动画已结束: 仿真不能随这一操作继续, 已放弃。要再播放动画, 请重新执行“动画-历史OD加载”或“动画-内部OD加载”。";

// A green time typed into the phase grid (phase 1) that differs from the one it shows.
void RetypeGreen(CDlgSignalPhase& dialog) {
  const int green = dialog.GetCellText(1, 2).trimmed().toInt();
  dialog.SetCellText(1, 2, QString::number(green + 5));
}

// The run-parameter dialog's OK with the OD interval changed.
int ChangeOdInterval(QDialog& d) {
  auto& dialog = dynamic_cast<CDlgSystemParams&>(d);
  dialog.OnInitDialog();
  auto* interval = dialog.findChild<QLineEdit*>(QStringLiteral("1157"));
  interval->setText(interval->text() == QStringLiteral("30") ? QStringLiteral("15") : QStringLiteral("30"));
  dialog.accept();
  return dialog.result();
}

// Scripted answers, and the intersection chooser of the node boundary correction answered "none"
// however often it asks.
class EditDialogs : public platform::ScriptedUserDialogs {
 public:
  int SelectIntersection(int) override { return kNoIntersection; }
  // Once the sample is saved with the elements the rows drew, every open of it says they have no
  // observations: taken as read.
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    if (PendingReplies() == 0 && platform::GbkToUtf8(std::string(text)).rfind("以下按位置排列数据的文件与路网的编号对不上", 0) == 0)
      ReplyMessageBox(kIdOk);
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }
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
  // A command chosen in the context menu that the right button opens at `p` (selecting what lies
  // there), which must offer it enabled.
  void ContextCommand(int command, const CDoublePoint& p) {
    QAction* action = frame->Action(command);
    bool offered = false;
    view.RunContextMenu = [action, &offered](QMenu& menu) {
      offered = menu.actions().contains(action) && action->isEnabled();
      if (offered) action->trigger();
    };
    Click(view.viewport(), view.WorldToWindow(p), Qt::RightButton);
    view.RunContextMenu = nullptr;
    (void)QTest::qVerify(offered, "offered", qPrintable(action->text()), __FILE__, __LINE__);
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
  void DoubleClickAt(const CDoublePoint& p) const {
    ClickAt(p);
    SendMouse(view.viewport(), QEvent::MouseButtonDblClick, view.WorldToWindow(p), Qt::LeftButton);
    SendMouse(view.viewport(), QEvent::MouseButtonRelease, view.WorldToWindow(p), Qt::LeftButton);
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
  // A link whose downstream node has a link leaving it.
  const CLink* LinkWithExit() const {
    for (const CLink& l : Net().Links()) {
      const CNode* end = l.downstreamNode.Get();
      if (end != nullptr && !end->outLinks.empty() && end->outLinks.front()->GetFirstSegment() != nullptr) return &l;
    }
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
  // The last segment of a signalised intersection's approach, whose lanes the signal serves: the
  // cross street into the first intersection (link 6), which no trip of the morning takes
  // in its first quarter of an hour, so that pieces of it are empty when an incident there ends.
  CSegment* SignalisedApproach() const {
    const CLink* approach = Net().FindLink(6);
    if (approach == nullptr || !approach->downstreamNode || approach->downstreamNode->signalControllerId < 0)
      return nullptr;
    return approach->GetLastSegment();
  }
  void SelectSegment(CSegment* segment) {
    view.SetSelectionKind(2);
    doc.SelectedSegment = segment;
    view.MousePoint = Middle(*segment);
  }
  // 插入事件 in the middle of the segment: from `ahead` seconds after the simulation's time on,
  // ending at the first update of a period (two update steps of 20 s into it) at least `length`
  // seconds later, so that pieces emptied by then rejoin inside that period.
  void InsertIncident(CSegment* segment, int ahead, int length) {
    SelectSegment(segment);
    const std::function<int(QDialog&)> accept = view.RunModal;
    view.RunModal = [ahead, length](QDialog& dialog) {
      auto& incident = dynamic_cast<CDlgIncident&>(dialog);
      const int start = incident.m_startTime.GetSecondsOfDay() + ahead;
      int end = start + length;
      end += ((20 - end % 60) % 60 + 60) % 60;
      incident.m_startTime.SetSecondsOfDay(start);
      incident.m_clearTime.SetSecondsOfDay(end);
      incident.m_dCapacityFactor = 0.5;
      return int(QDialog::Accepted);
    };
    Run(cmd::kInsertIncident);
    view.RunModal = accept;
  }
  // The last message the window told, in UTF-8.
  std::string LastMessage() const {
    const std::vector<platform::ScriptedUserDialogs::Entry> log = dialogs.Log();
    return log.empty() ? std::string() : platform::GbkToUtf8(log.back().text);
  }
  // A point beside the network, where the tools find nothing.
  CDoublePoint Beside(double dx, double dy) const {
    const CDoubleRect e = Net().GetExtents();
    return {(e.left + e.right) / 2.0 + dx, (e.top + e.bottom) / 2.0 + dy};
  }
  std::string File(const char* name) const { return sample.File(name).string(); }
};


// Messages answered OK and counted: a value a dialog refuses is tried again otherwise.
class RefusalCounter : public EditDialogs {
 public:
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    ++refusals;
    last = platform::GbkToUtf8(std::string(text));
    (void)caption;
    (void)flags;
    return kIdOk;
  }
  int refusals = 0;
  std::string last;
};

// The fields of a property dialog the user can change, in the dialog's own order: the edits that
// are not read-only, the combo boxes with a choice and the check boxes. A combo box's or a spin
// box's own line edit is its part, not a field.
std::vector<QWidget*> EditableFields(QWidget& dialog) {
  std::vector<QWidget*> out;
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      QWidget* parent = edit->parentWidget();
      if (!edit->isReadOnly() && qobject_cast<QComboBox*>(parent) == nullptr &&
          qobject_cast<QAbstractSpinBox*>(parent) == nullptr)
        out.push_back(w);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      if (combo->count() > 1) out.push_back(w);
    } else if (qobject_cast<QCheckBox*>(w) != nullptr) {
      out.push_back(w);
    }
  }
  return out;
}

// The other values to try in a field, the likeliest to be taken first: a number a little off
// (whole numbers stay whole), a text with a character more, the next choices, the other state.
std::vector<std::function<void()>> OtherValues(QWidget* field) {
  std::vector<std::function<void()>> out;
  if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    const QString text = edit->text().trimmed();
    bool number = false;
    const double v = text.toDouble(&number);
    if (!number) {
      out.push_back([edit, text] { edit->setText(text + QStringLiteral("甲")); });
      return out;
    }
    const bool whole = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'), Qt::CaseInsensitive);
    const std::vector<double> tries = whole ? std::vector<double>{v + 1, v - 1, v + 2}
                                            : std::vector<double>{v * 0.9, v * 1.1, v + 0.5, v - 0.5, 0.5};
    for (const double t : tries)
      if (t != v) out.push_back([edit, t] { edit->setText(QString::number(t, 'g', 12)); });
  } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
    for (int step = 1; step < std::min(combo->count(), 4); ++step)
      out.push_back([combo, step] { combo->setCurrentIndex((combo->currentIndex() + step) % combo->count()); });
  } else if (auto* box = qobject_cast<QCheckBox*>(field)) {
    out.push_back([box] { box->setChecked(!box->isChecked()); });
  }
  return out;
}
}  // namespace

class AnimationEditTest : public QObject {
  Q_OBJECT
 private slots:
  // One row per command that changes the network or the run inputs, each done while the
  // animation runs (prepared again when an edit ended it, and started, before every row):
  // afterwards it has ended, and the log and the status bar said so at once, or, for what the
  // simulation follows, for the dialogs whose OK changed nothing and for what leaves the network's
  // elements as they are (an export, a GIS background), it goes on. Rows that change the document
  // leave it modified. The
  // rows share one window, so the commands that remove elements or replace the set come last.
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
        {"车道连接",
         [](AnimatedSample& a) {
           const CSegment* from = a.SegmentWithNext();
           a.view.OnToolCommand(CEditorView::kLaneConnector);
           a.ClickAt(AnimatedSample::Middle(*from));
           a.ClickAt(AnimatedSample::Middle(*from->GetNextSegment()));
           a.view.OnToolCommand(CEditorView::kSelect);
         },
         true},
        {"转弯禁止",
         [](AnimatedSample& a) {
           const CLink* from = a.LinkWithExit();
           a.view.OnToolCommand(CEditorView::kTurnProhibitor);
           a.ClickAt(AnimatedSample::Middle(*from->GetLastSegment()));
           a.ClickAt(AnimatedSample::Middle(*from->downstreamNode->outLinks.front()->GetFirstSegment()));
           a.view.OnToolCommand(CEditorView::kSelect);
         },
         true},
        {"检测器", [](AnimatedSample& a) { a.ToolClick(CEditorView::kSensor, AnimatedSample::Middle(*a.SegmentWithNext())); }, true},
        {"VMS与控制设备",
         [](AnimatedSample& a) { a.ToolClick(CEditorView::kControlDevice, AnimatedSample::Middle(a.Net().Segments().front())); },
         true},
        {"信号控制", [](AnimatedSample& a) { a.ToolClick(CEditorView::kSignal, AnimatedSample::Middle(a.Net().Segments().back())); },
         true},
        {"交通小区",
         [](AnimatedSample& a) {
           a.view.OnToolCommand(CEditorView::kZone);
           for (const CDoublePoint& corner : {a.Beside(-40, -300), a.Beside(40, -300), a.Beside(40, -340)})
             a.ClickAt(corner);
           a.DoubleClickAt(a.Beside(-40, -340));
           a.view.OnToolCommand(CEditorView::kSelect);
         },
         true},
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
        // The modeless dialogs leave the animation running while they are open; their OK stops its
        // thread while it stores.
        {"节点属性",
         [selectNode](AnimatedSample& a) {
           selectNode(a, a.SignalisedNode());
           a.view.OpenPropertiesDialog(Qt::NoModifier);
           a.view.OnPropertyDialogDone(IPropertyDialogOwner::kOk, IPropertyDialogOwner::kNodeDialog);
         },
         false, true},
        {"节段属性",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.view.OpenPropertiesDialog(Qt::NoModifier);
           a.view.OnPropertyDialogDone(IPropertyDialogOwner::kOk, IPropertyDialogOwner::kSegmentDialog);
         },
         false, true},
        {"节点连接属性",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(1);
           a.doc.SelectedLink = a.Net().FindLink(a.Net().Links().front().id);
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         false, true},
        {"车道组属性",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.view.SetSelectionKind(3);
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         false, true},
        {"检测器属性",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(6);
           a.doc.SelectedSensor = a.FirstSensor();
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         false, true},
        // A property dialog's 确定 that changed its element ends the animation, and says so.
        {"检测器属性 (改动)",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(6);
           a.doc.SelectedSensor = a.FirstSensor();
           const std::function<int(QDialog&)> accept = a.view.RunModal;
           a.view.RunModal = [](QDialog& d) {
             auto& dialog = dynamic_cast<CDlgSensor&>(d);
             dialog.m_dWorkProbability = dialog.m_dWorkProbability == 0.5 ? 0.25 : 0.5;
             return int(QDialog::Accepted);
           };
           a.view.OpenPropertiesDialog(Qt::NoModifier);
           a.view.RunModal = accept;
         },
         true},
        {"VMS与控制设备属性",
         [](AnimatedSample& a) {
           a.view.SetSelectionKind(7);
           a.doc.SelectedControlDevice = a.SignalDevice();
           a.view.OpenPropertiesDialog(Qt::NoModifier);
         },
         false, true},
        {"检测数据录入",
         [](AnimatedSample& a) {
           a.doc.SelectedSensor = a.FirstSensor();
           WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
           a.Run(cmd::kEnterSensorData);
         },
         false, true},
        {"插入事件",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           // The proposed incident starts and clears now; one that lasts an hour is still in force
           // when the 取消事件 row comes, however far the animation stepped in between.
           const std::function<int(QDialog&)> accept = a.view.RunModal;
           a.view.RunModal = [](QDialog& d) {
             auto& dialog = dynamic_cast<CDlgIncident&>(d);
             dialog.m_clearTime.SetSecondsOfDay(dialog.m_startTime.GetSecondsOfDay() + 3600);
             return int(QDialog::Accepted);
           };
           a.Run(cmd::kInsertIncident);
           a.view.RunModal = accept;
         },
         false, true},
        {"取消事件",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.Run(cmd::kRemoveIncident);
         },
         false, true},
        // A plan typed anew and applied.
        {"信号相位设置 (应用)",
         [selectNode](AnimatedSample& a) {
           selectNode(a, a.SignalisedNode());
           a.Run(cmd::kSignalPhases);
           RetypeGreen(*a.view.PhaseDialog);
           a.view.PhaseDialog->OnApplyButton();
           a.view.PhaseDialog->OnOK();
         },
         true},
        {"控制方案设置 (应用)",
         [](AnimatedSample& a) {
           CControlDevice* device = a.SignalDevice();
           a.doc.SelectedControlDevice = device;
           a.doc.SelectedSegment = device->segment;
           a.Run(cmd::kControlPlan);
           RetypeGreen(*a.view.PhaseDialog);
           a.view.PhaseDialog->OnApplyButton();
           a.view.PhaseDialog->OnOK();
         },
         true},
        {"切分节段",
         [selectSegment](AnimatedSample& a) {
           CSegment* segment = a.SegmentWithNext();
           selectSegment(a, segment);
           a.ContextCommand(cmd::kSplitSegment, AnimatedSample::Middle(*segment));
         },
         true, true},
        {"合并下游节段",
         [selectSegment](AnimatedSample& a) {
           selectSegment(a, a.SegmentWithNext());
           a.Run(cmd::kMergeDownstreamSegment);
         },
         true, true},
        {"更正各边线交点",
         [selectNode](AnimatedSample& a) {
           selectNode(a, a.SignalisedNode());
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
        {"需求数据... (改动)",
         [](AnimatedSample& a) {
           a.doc.RunModal = [](QDialog& d) {
             auto* sheet = qobject_cast<CDemandSheet*>(&d);
             sheet->SetActivePage(0);
             sheet->TotalPage().Grid().SetItemText(1, 2, QStringLiteral("300"));
             sheet->accept();
             return sheet->result();
           };
           a.Run(cmd::kDemandData);
           a.doc.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
         },
         false},
        {"PCE系数设定...", [](AnimatedSample& a) { a.Run(cmd::kPceFactors); }, false, true},
        {"自定义...", [](AnimatedSample& a) { a.Run(cmd::kCustomize); }, false, true},
        {"Webster单点固定配时",
         [](AnimatedSample& a) {
           a.dialogs.ReplyPlanStartTime({true, CSimTime(8, 0, 0).value});
           WhenProgressEnds(a.doc);
           a.Run(cmd::kWebsterTiming);
         },
         true},
        // Neither changes the network's elements: the simulation stays.
        {"导出MITSIMLab",
         [](AnimatedSample& a) {
           a.dialogs.ReplyFileName(a.File("sample.MITSIMDat"));
           a.Run(cmd::kExportMitsim);
         },
         false, true},
        {"导入GIS",
         [](AnimatedSample& a) {
           test_files::WriteBytes(a.sample.File("map.txt"), "{ 0:0 10:0 10:10 }\n");
           a.dialogs.ReplyFileName(a.File("map.txt"));
           a.Run(cmd::kImportGis);
         },
         false, true},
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
        {"保存",
         [](AnimatedSample& a) {
           // The rows before removed elements: paths.dat, made for the network before, goes, and the
           // save says so.
           a.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
           a.Run(cmd::kFileSave);
           QVERIFY(platform::GbkToUtf8(a.dialogs.Log().back().text).find("paths.dat: 已删除") != std::string::npos);
         },
         false},
        {"另存为",
         [](AnimatedSample& a) {
           a.dialogs.ReplyFileName(a.File("copy.dat"));
           // Beside the sample: its dtaParam.dat and paths.dat would change, which is asked.
           a.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
           a.Run(cmd::kFileSaveAs);
         },
         false},
        {"系统参数设置... (改动)",
         [](AnimatedSample& a) {
           // The folder holds sample.dat beside copy.dat since the row before: another network's
           // project shares dtaParam.dat, which is asked.
           a.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
           a.doc.RunModal = ChangeOdInterval;
           a.Run(cmd::kSystemParameters);
           a.doc.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
         },
         false},
        {"导入MITSIMLab",
         [](AnimatedSample& a) {
           a.dialogs.ReplyFileName(a.File("sample.MITSIMDat"));
           a.Run(cmd::kImportMitsim);
         },
         true},
        {"打开", [](AnimatedSample& a) { QVERIFY(a.frame->OpenDocument(a.sample.NetworkPath())); }, false},
        {"新建", [](AnimatedSample& a) { a.Run(cmd::kFileNew); }, false},
    };
    CHorzExtentListBox& log = s.view.Panel->Log();
    std::vector<QString> statusTexts;  // what the status bar's message pane showed, in order
    QObject::connect(&s.view, &CEditorView::statusPaneChanged, [&statusTexts](int pane, const QString& text, int) {
      if (pane == CEditorView::kMessagePane) statusTexts.push_back(text);
    });
    for (const Case& c : cases) {
      s.Animate();
      s.doc.MarkModified(false);
      const int logged = log.count();
      statusTexts.clear();
      c.edit(s);
      QVERIFY2(s.doc.IsAnimating() == c.pausesOnly, c.name);
      const CSupplySimulator* sim = s.doc.Simulator();
      const bool resumable = sim != nullptr && sim->RunMode == CSupplySimulator::kRunHistoricalAnimation;
      QVERIFY2(resumable == c.pausesOnly, c.name);
      if (c.modifies) QVERIFY2(s.doc.IsModified(), c.name);
      // An animation that ended says so at once, in the log and the status bar (until something
      // later takes the bar, such as a task's line); one that only paused says nothing of the
      // kind, and 启动 takes it on (the next row's start). The vehicle count of the picture that
      // went goes with it.
      const QString ended = QString::fromUtf8(kAnimationEnded);
      bool inLog = false;
      for (int row = logged; row < log.count(); ++row) inLog = inLog || log.item(row)->text() == ended;
      const bool inStatusBar = std::find(statusTexts.begin(), statusTexts.end(), ended) != statusTexts.end();
      QVERIFY2(inLog == !c.pausesOnly, c.name);
      QVERIFY2(inStatusBar == !c.pausesOnly, c.name);
      if (!c.pausesOnly)
        QVERIFY2(!s.view.PaneText(CEditorView::kMessagePane).startsWith(QStringLiteral("网络中车辆数")), c.name);
      s.view.OnToolCommand(CEditorView::kSelect);
      s.doc.ForgetSelection();
      QVERIFY2(s.dialogs.PendingReplies() == 0, c.name);
    }
  }

  // A click of an editing tool that changes nothing (one the tool refuses, one that hits nothing,
  // or the first of the clicks that make an element) ends nothing: the animation runs on (its
  // thread waited while the click was handled), its simulation stays, and the document stays unmodified (no "*" in the title). The node tool
  // has no such click: every click adds a node.
  void aToolClickThatChangesNothingLeavesTheAnimation() {
    AnimatedSample s;
    struct Case {
      const char* name;
      int tool;
      std::function<CDoublePoint(AnimatedSample&)> at;
      bool told = false;  // the tool says what to select first
    };
    const auto beside = [](AnimatedSample& a) { return a.Beside(0, 400); };
    const auto onNode = [](AnimatedSample& a) { return a.SignalisedNode()->GetPosition(); };
    const auto onSegment = [](AnimatedSample& a) { return AnimatedSample::Middle(*a.SegmentWithNext()); };
    const auto onDevice = [](AnimatedSample& a) { return AnimatedSample::Middle(*a.SignalDevice()->segment); };
    const Case cases[] = {
        {"单向连接: the first end on a node", CEditorView::kOneWayLink, onNode},
        {"双向连接: the first end on a node", CEditorView::kTwoWayLink, onNode},
        {"直线节段 without a link", CEditorView::kStraightSegment, onSegment, true},
        {"圆弧节段 without a link", CEditorView::kArcSegment, onSegment, true},
        {"车道连接: the first lane", CEditorView::kLaneConnector, onSegment},
        {"车道连接 on nothing", CEditorView::kLaneConnector, beside},
        {"转弯禁止: the first link", CEditorView::kTurnProhibitor, onSegment},
        {"转弯禁止 on nothing", CEditorView::kTurnProhibitor, beside},
        {"检测器 on nothing", CEditorView::kSensor, beside},
        {"VMS与控制设备 on nothing", CEditorView::kControlDevice, beside},
        {"信号控制 on a segment with a device", CEditorView::kSignal, onDevice},
        {"交通小区: a point of the zone", CEditorView::kZone, beside},
    };
    s.Animate();
    s.doc.MarkModified(false);
    const CSupplySimulator* simulation = s.doc.Simulation();
    for (const Case& c : cases) {
      s.doc.ForgetSelection();
      if (c.told) s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      s.ToolClick(c.tool, c.at(s));
      QVERIFY2(s.dialogs.PendingReplies() == 0, c.name);
      QVERIFY2(!s.doc.IsModified(), c.name);
      QVERIFY2(!s.frame->windowTitle().contains(QLatin1Char('*')), c.name);
      QVERIFY2(s.doc.Simulation() == simulation, c.name);
      QVERIFY2(s.doc.IsAnimating(), c.name);
      s.view.ResetRubberBand();
      s.doc.FromLane.Clear();
      s.doc.FromLink.Clear();
    }
    // The animation that went on draws its next picture.
    QVERIFY(s.doc.WaitForAnimationPicture());
    s.view.OnTimer();
    QCOMPARE(s.doc.Simulation(), simulation);
  }

  // A run's simulation is no animation: an edit after 仿真数据输出 releases it without a word of an
  // animation that ended.
  void anEditAfterARunSaysNothingOfAnAnimation() {
    AnimatedSample s;
    WhenProgressEnds(s.doc);
    s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // 已生成Corvane格式的仿真输出文件!
    s.Run(cmd::kOutputSimulationData);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    QVERIFY(s.doc.Simulation() != nullptr);
    CHorzExtentListBox& log = s.view.Panel->Log();
    const int logged = log.count();
    s.ToolClick(CEditorView::kNode, s.Beside(0, 300));
    QVERIFY(s.doc.Simulation() == nullptr);
    for (int line = logged; line < log.count(); ++line) QVERIFY(!log.item(line)->text().contains(QStringLiteral("动画")));
  }

  // 检测数据录入 without a DTA set (here through Shift with 属性) reads the run parameters and the
  // observation files on their own: it shows the run's periods, prepares no set and no animation,
  // marks nothing and writes nothing (no paths.dat), and 启动 finds nothing prepared.
  void sensorDataEntryPreparesNoAnimation() {
    AnimatedSample s;
    QVERIFY(s.doc.Simulator() == nullptr);
    s.view.SetSelectionKind(6);
    s.doc.SelectedSensor = s.FirstSensor();
    std::size_t periods = 0;
    WhenModal([&periods](QWidget* dialog) {
      periods = static_cast<std::size_t>(dialog->findChild<CGridCtrl*>()->GetRowCount() - 1);
      qobject_cast<QDialog*>(dialog)->reject();
    });
    s.view.OpenPropertiesDialog(Qt::ShiftModifier);
    QCOMPARE(periods, std::size_t{8});
    QVERIFY(!s.doc.IsDtaPrepared());
    QVERIFY(s.doc.Params() == nullptr && s.doc.Simulator() == nullptr);
    QVERIFY(!s.doc.IsModified());
    QVERIFY(!std::filesystem::exists(s.File("paths.dat")));
    s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    s.Run(cmd::kStart);
    QVERIFY(s.LastMessage().find("尚未准备动画或回放") != std::string::npos);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
  }

  // An incident in the middle of a signalised approach's last segment, as a user inserts it while
  // the animation shows the densities or the queues: the segment splits when it starts, and the
  // pieces rejoin inside a period after its end. Every picture is painted as the view's tick
  // paints it, from the split to past the rejoin: the period's values, taken while the pieces
  // stood, never reach the piece the rejoin removed. Nor does the signal's step reach its lane
  // groups once its cycle (86 s, over updates of 20 s) comes round to the points of the updates
  // after the split, 860 s later.
  void piecesThatRejoinInsideAPeriodAreNeverDrawn() {
    AnimatedSample s;
    s.Animate();
    const struct {
      const char* name;
      int quantity;
      int CSimulationPicture::*period;
      double runOn;  // seconds after the split
    } cases[] = {{"密度", 1, &CSimulationPicture::densityPeriod, 880.0},
                 {"排队长度", 3, &CSimulationPicture::queuePeriod, 0.0}};
    for (const auto& c : cases) {
      s.view.SetAnimationQuantity(c.quantity);
      CSegment* segment = s.SignalisedApproach();
      QVERIFY(segment != nullptr);
      const int link = segment->link->id;
      const std::size_t whole = s.Net().FindLink(link)->segments.size();
      s.InsertIncident(segment, 30, 180);
      s.Run(cmd::kStart);
      double splitAt = -1.0;
      bool rejoined = false;
      bool withinPeriod = false;
      int period = -1;
      for (int after = 0, tick = 0; (after < 6 || s.doc.AnimationPicture()->currentTime < splitAt + c.runOn) && tick < 150;
           ++tick) {
        QVERIFY2(s.doc.WaitForAnimationPicture(), c.name);
        s.view.OnTimer();
        const CSimulationPicture* picture = s.doc.AnimationPicture();
        QVERIFY2(picture != nullptr, c.name);
        platform::RecordingDrawContext dc;
        s.view.DrawNetwork(dc);
        const std::size_t pieces = s.Net().FindLink(link)->segments.size();
        if (splitAt < 0.0 && pieces > whole) splitAt = picture->currentTime;
        if (splitAt >= 0.0 && !rejoined && pieces == whole) {
          rejoined = true;
          withinPeriod = picture->*c.period > 0 && picture->*c.period == period;
        }
        period = picture->*c.period;
        after += rejoined ? 1 : 0;
      }
      QVERIFY2(splitAt >= 0.0 && rejoined, c.name);
      QVERIFY2(withinPeriod, c.name);
      QVERIFY2(s.doc.AnimationPicture()->currentTime >= splitAt + c.runOn, c.name);
      s.Run(cmd::kPause);
    }
  }

  // While the animation's thread steps, it writes the signal state of the lane groups into the
  // network (their window capacities, green ratios and phases) at every update: whatever the GUI
  // thread does meanwhile, painting every quantity with every layer shown, picking segments and
  // lane groups, reads none of it (under `make tsan` a read would be a race reported here).
  void theWindowReadsNoSignalStateWhileTheAnimationSteps() {
    AnimatedSample s;
    CNetworkLayers& layers = s.view.Layers;
    layers.ShowNodes = layers.ShowLinks = layers.ShowLanes = layers.ShowLaneConnect = layers.ShowSensors = 1;
    layers.ShowTurnProhibits = layers.ShowVMS = layers.ShowZones = layers.ShowSignalControllers = 1;
    s.Animate();
    const CLaneGroup& served = *s.SignalisedApproach()->laneGroups.front();
    const CDoublePoint at = AnimatedSample::Middle(*s.SignalisedApproach());
    for (int tick = 0; tick < 24; ++tick) {
      s.view.SetAnimationQuantity(tick % 4);
      s.view.SetSelectionKind(tick % 2 == 0 ? 3 : 2);
      s.ClickAt(at);
      QVERIFY(s.doc.WaitForAnimationPicture());
      s.view.OnTimer();
      platform::RecordingDrawContext dc;
      s.view.DrawNetwork(dc);
      QVERIFY(!dc.Records().empty());
    }
    s.Run(cmd::kPause);
    QVERIFY(s.doc.SelectedLaneGroup.Get() == &served);
    // Read once the thread has stopped: the steps gave the served approach its share of the cycle.
    QVERIFY(served.greenRatio > 0.0 && served.greenRatio < 1.0);
  }

  // An SPSA calibration and the area optimisation started while the animation plays: the run's
  // edit stops the animation's thread and ends the animation, saying so, before the worker takes
  // the set (under `make tsan` a meeting of the two threads would be a race reported here), and
  // the run ends as it does without an animation.
  void aRunStartedWhileTheAnimationPlaysTakesTheSetAfterItsThread() {
    const struct {
      int command;
      const char* line;
    } cases[] = {{cmd::kCalibrateSpsa, "离线参数标定-SPSA: 完成"},
                 {cmd::kAreaSignalOptimization, "分时段区域配时参数随机优化: 完成"}};
    for (const auto& c : cases) {
      AnimatedSample s;
      std::string parameters = test_files::ReadBytes(s.sample.File("dtaParam.dat"));
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"MaxSPSAIter = 100", "MaxSPSAIter = 2"},
                                     {"StopSimulation = 09:00:00", "StopSimulation = 07:30:00"}}) {
        QVERIFY(parameters.find(from) != std::string::npos);
        parameters.replace(parameters.find(from), from.size(), to);
      }
      test_files::WriteBytes(s.sample.File("dtaParam.dat"), parameters);
      s.Animate();
      for (int tick = 0; tick < 3; ++tick) {
        QVERIFY(s.doc.WaitForAnimationPicture());
        s.view.OnTimer();
      }
      QVERIFY(s.doc.IsAnimating());
      if (c.command == cmd::kAreaSignalOptimization) s.dialogs.ReplySignalOptimisation({true, 1, 0.1, 0, 0});
      WhenProgressEnds(s.doc);
      s.frame->Action(c.command)->trigger();
      QVERIFY(!s.doc.IsAnimating());
      QVERIFY(s.doc.LastTaskResult().Completed());
      QVERIFY2(s.doc.LastTaskLine().rfind(c.line, 0) == 0, s.doc.LastTaskLine().c_str());
      CHorzExtentListBox& log = s.frame->Panel().Log();
      bool ended = false;
      for (int i = 0; i < log.count(); ++i) ended = ended || log.item(i)->text() == QString::fromUtf8(kAnimationEnded);
      QVERIFY(ended);
      QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    }
  }

  // After an edit the simulation does not follow (a link deleted, a new one drawn whose segment
  // takes the deleted segment's id), the simulation built before it is gone: the incident
  // commands and 启动 ask for an animation or a replay to be prepared, and splitting and merging
  // act on the network alone.
  void anEditReleasesTheSimulation() {
    AnimatedSample s;
    std::filesystem::copy(task_test::SampleFolder() / "toll", s.sample.folder.Root() / "toll");
    const auto prepareReplay = [](AnimatedSample& a) {
      CSimTime date, start, end;
      date.SetDateTime(2026, 3, 2, 0, 0, 0);
      start.SetDateTime(2026, 3, 2, 7, 0, 0);
      end.SetDateTime(2026, 3, 2, 9, 0, 0);
      a.dialogs.ReplyStatTimeRange({true, date.value, start.value, end.value, 15});
      a.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // 已生成收费站OD数据文件!
      const std::string records = (a.sample.folder.Root() / "toll" / "records.txt").string();
      a.doc.RunOpenFileDialog = [records](const std::string&, const std::string&) { return records; };
      WhenProgressEnds(a.doc);
      a.Run(cmd::kTollStationOd);
      a.Run(cmd::kStart);
      QVERIFY(a.doc.Replaying);
    };
    const auto animate = [](AnimatedSample& a) {
      a.Animate();
      a.Run(cmd::kPause);
    };
    const auto told = [](AnimatedSample& a, const char* what) {
      const std::string said = a.LastMessage();
      return said.find(what) != std::string::npos && said.find("请先") != std::string::npos;
    };
    struct Case {
      const char* name;
      std::function<void(AnimatedSample&)> prepare;
      bool splitFirst;  // the new segment is split in two on the network before the command
      int command;
      bool tells;               // the command says what to prepare first
      const char* said;         // ... in these words
      std::size_t piecesAfter;  // the new link's segments afterwards
    };
    const Case cases[] = {
        {"回放", prepareReplay, false, cmd::kStart, true, "尚未准备动画或回放", 1},
        {"插入事件", animate, false, cmd::kInsertIncident, true, "无法插入事件", 1},
        {"取消事件", animate, false, cmd::kRemoveIncident, true, "无法取消事件", 1},
        {"切分节段", animate, false, cmd::kSplitSegment, false, "", 2},
        {"合并下游节段", animate, true, cmd::kMergeDownstreamSegment, false, "", 1},
    };
    for (const Case& c : cases) {
      c.prepare(s);
      QVERIFY2(s.doc.Simulation() != nullptr, c.name);
      // The link of the lowest segment id goes; the new link's segment takes that id again.
      const CSegment* lowest = &s.Net().Segments().front();
      for (const CSegment& segment : s.Net().Segments())
        if (segment.id < lowest->id) lowest = &segment;
      const int freed = lowest->id;
      s.view.SetSelectionKind(1);
      s.doc.SelectedLink = lowest->link;
      s.Run(cmd::kDelete);
      QVERIFY2(!s.doc.Replaying && !s.doc.IsAnimating(), c.name);
      QVERIFY2(s.doc.Simulation() == nullptr, c.name);
      s.view.OnToolCommand(CEditorView::kOneWayLink);
      s.ClickAt(s.Beside(-200, 350));
      s.ClickAt(s.Beside(200, 350));
      s.view.OnToolCommand(CEditorView::kSelect);
      CLink* drawn = s.Net().FindLink(s.Net().Links().back().id);
      QVERIFY2(drawn->segments.size() == 1 && drawn->segments.front()->id == freed, c.name);
      if (c.splitFirst) s.Net().SplitSegment(drawn->segments.front().Get(), 0.5);
      s.SelectSegment(drawn->segments.front().Get());
      if (c.tells) s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      // Splitting needs the point the right button pointed at.
      if (c.command == cmd::kSplitSegment) {
        s.ContextCommand(c.command, AnimatedSample::Middle(*drawn->segments.front()));
      } else {
        s.Run(c.command);
      }
      QVERIFY2(s.dialogs.PendingReplies() == 0, c.name);
      if (c.tells) QVERIFY2(told(s, c.said), c.name);
      QVERIFY2(!s.doc.Replaying && !s.doc.IsAnimating(), c.name);
      QVERIFY2(s.Net().FindLink(drawn->id)->segments.size() == c.piecesAfter, c.name);
      s.doc.ForgetSelection();
    }
  }

  // Every dialog with an OK that the window opens while the animation runs, driven as the window
  // drives it, each closed three ways: 取消 and an OK on the values shown leave the animation
  // running (it goes on from the state shown) and the title clean; an OK that changed what the
  // simulation cannot follow ends it at once, and the log says so, and marks the title when the
  // change is one the document's save writes (not the files the run-parameter dialog and the
  // demand sheet write at once). The preferences and an incident change nothing the simulation
  // cannot follow: the animation goes on.
  void aDialogEndsTheAnimationOnlyWhenItsOkChangedSomething() {
    AnimatedSample s;
    enum Close { kCancel, kOk, kChangedOk };
    enum class Change { kEndsAndMarks, kEnds, kGoesOn };
    using Drive = std::function<void(AnimatedSample&, Close)>;
    // A modal dialog the view or the document runs, answered by `answer` (which may change it).
    const auto modal = [](std::function<int(QDialog&, Close)> answer, std::function<void(AnimatedSample&)> open) {
      return [=](AnimatedSample& a, Close close) {
        a.view.RunModal = a.doc.RunModal = [=](QDialog& d) { return answer(d, close); };
        open(a);
        a.view.RunModal = a.doc.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
      };
    };
    // Rejected, accepted as shown, or accepted after `change`.
    const auto answer = [](std::function<void(QDialog&)> change) {
      return [=](QDialog& d, Close close) {
        if (close == kCancel) return int(QDialog::Rejected);
        if (close == kChangedOk) change(d);
        return int(QDialog::Accepted);
      };
    };
    const auto properties = [](int kind, std::function<void(AnimatedSample&)> select) {
      return [=](AnimatedSample& a) {
        select(a);
        a.view.SetSelectionKind(kind);
        a.view.OpenPropertiesDialog(Qt::NoModifier);
      };
    };
    // A sheet's buttons as its own: OK takes what its pages hold.
    const auto sheet = [](std::function<void(CPropertySheet&)> change) {
      return [=](QDialog& d, Close close) {
        auto& sheet = dynamic_cast<CPropertySheet&>(d);
        if (close == kChangedOk) change(sheet);
        if (close == kCancel)
          sheet.reject();
        else
          sheet.accept();
        return sheet.result();
      };
    };
    // The phase dialog (modeless): its own buttons.
    const auto plan = [](std::function<void(AnimatedSample&)> open, bool apply) {
      return [=](AnimatedSample& a, Close close) {
        open(a);
        CDlgSignalPhase& dialog = *a.view.PhaseDialog;
        if (close == kChangedOk) RetypeGreen(dialog);
        if (close == kCancel) {
          dialog.OnCancel();
        } else if (apply) {
          dialog.OnApplyButton();
          dialog.OnCancel();
        } else {
          dialog.OnOK();
        }
      };
    };
    const auto openNodePlan = [](AnimatedSample& a) {
      a.view.SetSelectionKind(0);
      a.doc.SelectedNode = a.SignalisedNode();
      a.Run(cmd::kSignalPhases);
    };
    const auto openDevicePlan = [](AnimatedSample& a) {
      CControlDevice* device = a.SignalDevice();
      a.doc.SelectedControlDevice = device;
      a.doc.SelectedSegment = device->segment;
      a.Run(cmd::kControlPlan);
    };
    const auto segment = [](AnimatedSample& a) { a.SelectSegment(a.SegmentWithNext()); };
    const struct {
      const char* name;
      Drive drive;
      Change change;
    } cases[] = {
        {"节点属性",
         [](AnimatedSample& a, Close close) {
           a.view.SetSelectionKind(0);
           a.doc.SelectedNode = a.SignalisedNode();
           a.view.OpenPropertiesDialog(Qt::NoModifier);
           CDlgNode& dialog = *a.view.NodeDialog;
           if (close == kCancel) {
             dialog.OnCancelButton();
             return;
           }
           if (close == kChangedOk) dialog.m_strName += QStringLiteral("口");
           dialog.UpdateData(false);
           dialog.OnOkButton();
         },
         Change::kEndsAndMarks},
        {"节段属性",
         [segment](AnimatedSample& a, Close close) {
           segment(a);
           a.view.OpenPropertiesDialog(Qt::NoModifier);
           CDlgSegment& dialog = *a.view.SegmentDialog;
           if (close == kCancel) {
             dialog.OnCancel();
             return;
           }
           if (close == kChangedOk) {
             dialog.TrafficPage().m_dSpeedLimit += 10.0;
             dialog.TrafficPage().UpdateData(false);
           }
           dialog.OnOK();
         },
         Change::kEndsAndMarks},
        {"节点连接属性",
         modal(answer([](QDialog& d) { dynamic_cast<CDlgLink&>(d).m_strName += QStringLiteral("路"); }),
               properties(1, [](AnimatedSample& a) { a.doc.SelectedLink = a.Net().FindLink(a.Net().Links().front().id); })),
         Change::kEndsAndMarks},
        {"车道组属性", modal(answer([](QDialog& d) { dynamic_cast<CDlgLaneGroup&>(d).m_dSaturationFlow += 100.0; }),
                             properties(3, segment)),
         Change::kEndsAndMarks},
        {"检测器属性",
         modal(answer([](QDialog& d) {
                 auto& dialog = dynamic_cast<CDlgSensor&>(d);
                 dialog.m_dWorkProbability = dialog.m_dWorkProbability == 0.5 ? 0.25 : 0.5;
               }),
               properties(6, [](AnimatedSample& a) { a.doc.SelectedSensor = a.FirstSensor(); })),
         Change::kEndsAndMarks},
        {"VMS与控制设备属性",
         modal(answer([](QDialog& d) { dynamic_cast<CDlgControlDevice&>(d).m_dVisibility += 10.0; }),
               properties(7, [](AnimatedSample& a) { a.doc.SelectedControlDevice = a.SignalDevice(); })),
         Change::kEndsAndMarks},
        {"信号相位设置 确定", plan(openNodePlan, false), Change::kEndsAndMarks},
        {"信号相位设置 应用", plan(openNodePlan, true), Change::kEndsAndMarks},
        {"控制方案设置 确定", plan(openDevicePlan, false), Change::kEndsAndMarks},
        {"检测数据录入",
         [](AnimatedSample& a, Close close) {
           a.view.SetSelectionKind(6);
           a.doc.SelectedSensor = a.FirstSensor();
           WhenModal([close](QWidget* dialog) {
             if (close == kChangedOk) {
               auto* grid = dialog->findChild<CGridCtrl*>();
               grid->SetItemText(1, 1, QString::number(grid->GetItemText(1, 1).toInt() + 7));
             }
             if (close == kCancel)
               qobject_cast<QDialog*>(dialog)->reject();
             else
               qobject_cast<QDialog*>(dialog)->accept();
           });
           a.Run(cmd::kEnterSensorData);
         },
         Change::kEndsAndMarks},
        {"PCE系数设定...",
         modal(sheet([](CPropertySheet& pce) {
                 pce.SetActivePage(0);
                 static_cast<CGradeLengthPCEPage*>(pce.GetPage(0))->OnDeleteTable();
               }),
               [](AnimatedSample& a) { a.Run(cmd::kPceFactors); }),
         Change::kEndsAndMarks},
        {"需求数据...",
         modal(sheet([](CPropertySheet& d) {
                 auto& demand = dynamic_cast<CDemandSheet&>(d);
                 demand.SetActivePage(0);
                 CGridCtrl& grid = demand.TotalPage().Grid();
                 grid.SetItemText(1, 2, QString::number(grid.GetItemText(1, 2).toDouble() + 10.0));
               }),
               [](AnimatedSample& a) { a.Run(cmd::kDemandData); }),
         Change::kEnds},
        {"系统参数设置...",
         modal(
             [](QDialog& d, Close close) {
               if (close == kChangedOk) return ChangeOdInterval(d);
               auto& dialog = dynamic_cast<CDlgSystemParams&>(d);
               dialog.OnInitDialog();
               if (close == kCancel)
                 dialog.reject();
               else
                 dialog.accept();
               return dialog.result();
             },
             [](AnimatedSample& a) { a.Run(cmd::kSystemParameters); }),
         Change::kEnds},
        {"自定义...",
         modal(sheet([](CPropertySheet& preferences) {
                 preferences.SetActivePage(0);
                 auto* colours = static_cast<CColorSelectorDialog*>(preferences.GetPage(0));
                 colours->chooseColor = [](COLORREF c) -> std::optional<COLORREF> { return c ^ 0x010101; };
                 colours->OnArterialColor();
               }),
               [](AnimatedSample& a) { a.Run(cmd::kCustomize); }),
         Change::kGoesOn},
        {"插入事件", modal(answer([](QDialog&) {}), [segment](AnimatedSample& a) {
           segment(a);
           a.Run(cmd::kInsertIncident);
         }),
         Change::kGoesOn},
    };
    const char* const closes[] = {" 取消", " 确定 (未改动)", " 确定 (改动)"};
    // The sample's run parameters as they were: the changed OK writes them.
    const std::string parameters = test_files::ReadBytes(s.File("dtaParam.dat"));
    CHorzExtentListBox& log = s.view.Panel->Log();
    for (const auto& c : cases) {
      for (const Close close : {kCancel, kOk, kChangedOk}) {
        const std::string row = std::string(c.name) + closes[close];
        s.Animate();
        s.doc.MarkModified(false);
        const CSupplySimulator* simulation = s.doc.Simulation();
        const int logged = log.count();
        c.drive(s, close);
        const bool ends = close == kChangedOk && c.change != Change::kGoesOn;
        const bool marks = close == kChangedOk && c.change == Change::kEndsAndMarks;
        QVERIFY2(s.doc.IsAnimating() == !ends, row.c_str());
        QVERIFY2((s.doc.Simulation() == simulation) == !ends, row.c_str());
        bool said = false;
        for (int line = logged; line < log.count(); ++line)
          said = said || log.item(line)->text() == QString::fromUtf8(kAnimationEnded);
        QVERIFY2(said == ends, row.c_str());
        QVERIFY2(s.doc.IsModified() == marks, row.c_str());
        QVERIFY2(s.frame->windowTitle().endsWith(QStringLiteral(" *")) == marks, row.c_str());
        QVERIFY2(s.dialogs.PendingReplies() == 0, row.c_str());
        // The animation that went on steps again.
        if (!ends) {
          QVERIFY2(s.doc.WaitForAnimationPicture(), row.c_str());
          s.view.OnTimer();
        }
        s.doc.ForgetSelection();
      }
    }
    test_files::WriteBytes(s.File("dtaParam.dat"), parameters);
  }

  // Every field of every element's property dialog counts: changed on its own and confirmed, it
  // marks the document (and so ends the animation, which the same edit decides); confirmed as
  // shown, nothing does. The fields are found in the dialogs themselves, so a field a dialog comes
  // to have is tried as well.
  void everyFieldOfAPropertyDialogCounts() {
    AnimatedSample s;
    RefusalCounter answers;
    platform::ScopedUserDialogs installed(answers);
    // The same elements throughout, whatever their edits make of them.
    const int node = s.SignalisedNode()->id;
    const int link = s.Net().Links().front().id;
    const int segment = s.SegmentWithNext()->id;
    const int sensor = s.FirstSensor()->id;
    const int device = s.SignalDevice()->id;
    const struct {
      const char* name;
      int kind;
      std::function<void(AnimatedSample&)> select;
    } dialogs[] = {
        {"节点", 0, [node](AnimatedSample& a) { a.doc.SelectedNode = a.Net().FindNode(node); }},
        {"节点连接", 1, [link](AnimatedSample& a) { a.doc.SelectedLink = a.Net().FindLink(link); }},
        {"节段", 2, [segment](AnimatedSample& a) { a.SelectSegment(a.Segment(segment)); }},
        {"车道组", 3, [segment](AnimatedSample& a) { a.SelectSegment(a.Segment(segment)); }},
        {"检测器", 6, [sensor](AnimatedSample& a) { a.doc.SelectedSensor = a.Net().FindSensor(sensor); }},
        {"控制设备", 7, [device](AnimatedSample& a) { a.doc.SelectedControlDevice = a.Net().FindControlDevice(device); }},
    };
    for (const auto& d : dialogs) {
      // Opens the dialog, lets `act` work on it and presses OK: true when the dialog took what it
      // shows (a refusal cancels it).
      const auto okWith = [&](const std::function<void(QWidget&)>& act) {
        const int refusals = answers.refusals;
        d.select(s);
        s.view.SetSelectionKind(d.kind);
        bool taken = false;
        s.view.RunModal = [&](QDialog& dialog) {
          dialog.show();
          act(dialog);
          dialog.setResult(QDialog::Rejected);
          dialog.accept();
          taken = dialog.result() == QDialog::Accepted;
          return dialog.result();
        };
        s.view.OpenPropertiesDialog(Qt::NoModifier);
        s.view.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
        if (CDlgNode* node = s.view.NodeDialog) {
          act(*node);
          node->OnOkButton();
          taken = s.view.NodeDialog == nullptr;
          if (!taken) node->OnCancelButton();
        } else if (CDlgSegment* segment = s.view.SegmentDialog) {
          act(*segment);
          segment->OnOK();
          taken = s.view.SegmentDialog == nullptr;
          if (!taken) segment->OnCancel();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return taken && answers.refusals == refusals;
      };
      s.doc.MarkModified(false);
      QVERIFY2(okWith([](QWidget&) {}), d.name);
      QVERIFY2(!s.doc.IsModified(), d.name);

      std::size_t fields = 0;
      QVERIFY2(okWith([&fields](QWidget& dialog) { fields = EditableFields(dialog).size(); }), d.name);
      QVERIFY2(fields > 0, d.name);
      for (std::size_t i = 0; i < fields; ++i) {
        QString field;
        std::size_t tried = 0;
        bool taken = false;
        for (std::size_t value = 0; !taken && (value == 0 || value < tried); ++value) {
          s.doc.MarkModified(false);
          taken = okWith([&](QWidget& dialog) {
            QWidget* w = EditableFields(dialog).at(i);
            field = w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
            // The lane group chooser picks which group the dialog shows: no field of the group.
            if (d.kind == 3 && field.startsWith(QStringLiteral("1090 "))) return;
            const auto others = OtherValues(w);
            tried = others.size();
            if (value < others.size()) others[value]();
          });
          if (d.kind == 3 && field.startsWith(QStringLiteral("1090 "))) break;
          if (!taken) continue;
          const QByteArray row = QByteArray(d.name) + " " + field.toLatin1() + " #" + QByteArray::number(int(i));
          QVERIFY2(s.doc.IsModified(), row.constData());
          QVERIFY2(s.frame->windowTitle().endsWith(QStringLiteral(" *")), row.constData());
        }
        if (d.kind == 3 && field.startsWith(QStringLiteral("1090 "))) continue;
        const QByteArray row = QByteArray(d.name) + " " + field.toLatin1() + " #" + QByteArray::number(int(i));
        QVERIFY2(taken, (row + ": no other value taken; " + QByteArray::fromStdString(answers.last)).constData());
      }
    }
    // The lanes of a lane group, moved with its buttons, count as its fields do.
    s.doc.MarkModified(false);
    s.SelectSegment(s.Segment(segment));
    s.view.SetSelectionKind(3);
    s.view.RunModal = [](QDialog& d) {
      auto& dialog = dynamic_cast<CDlgLaneGroup&>(d);
      dialog.show();
      dialog.OnRemoveAllLanes();
      dialog.accept();
      return dialog.result();
    };
    s.view.OpenPropertiesDialog(Qt::NoModifier);
    s.view.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
    QVERIFY(s.doc.IsModified());
  }

  // 插入事件 while the animation is paused proposes the simulation's time, as while it runs (not
  // midnight, outside the run), cleared a quarter of an hour later; the dialog refuses a start or a
  // clearance outside the simulated period with a message and stays open, and takes times inside it.
  void incidentDialogProposesTheSimulationsTimeAndKeepsToTheRun() {
    AnimatedSample s;
    s.Animate();
    s.Run(cmd::kPause);
    const CSupplySimulator* sim = s.doc.Simulation();
    const int now = static_cast<int>(sim->CurrentTime);
    const int first = s.doc.RunStart().GetSecondsOfDay();
    const int last = first + static_cast<int>(s.doc.RunLength());
    QVERIFY(first < now && now + 300 < last);
    const auto clock = [](int t) { return QTime(0, 0).addSecs(t); };
    const struct {
      const char* name;
      int start;
      int clear;
      bool taken;
    } rows[] = {{"起始时间早于仿真时段", first - 60, now + 60, false},
                {"预计消除时间晚于仿真时段", now, last + 60, false},
                {"午夜", 0, 0, false},
                {"仿真时段内", now, now + 300, true}};
    std::vector<int> proposed;
    std::vector<bool> taken;
    std::vector<bool> told;
    const std::function<int(QDialog&)> accept = s.view.RunModal;
    s.view.RunModal = [&](QDialog& d) {
      auto& dialog = dynamic_cast<CDlgIncident&>(d);
      proposed = {dialog.m_startTime.GetSecondsOfDay(), dialog.m_clearTime.GetSecondsOfDay()};
      dialog.UpdateData(false);
      for (const auto& row : rows) {
        dialog.findChild<QTimeEdit*>(QStringLiteral("1146"))->setTime(clock(row.start));
        dialog.findChild<QTimeEdit*>(QStringLiteral("1111"))->setTime(clock(row.clear));
        if (!row.taken) s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        const std::size_t asked = s.dialogs.Log().size();
        dialog.setResult(QDialog::Rejected);
        dialog.accept();
        taken.push_back(dialog.result() == QDialog::Accepted);
        told.push_back(s.dialogs.Log().size() > asked && s.LastMessage().find("不在仿真时段内") != std::string::npos);
      }
      return dialog.result();
    };
    s.SelectSegment(s.SegmentWithNext());
    s.Run(cmd::kInsertIncident);
    s.view.RunModal = accept;
    QCOMPARE(proposed, (std::vector<int>{now, std::min(now + 900, last)}));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      QVERIFY2(taken.at(i) == rows[i].taken, rows[i].name);
      QVERIFY2(told.at(i) == !rows[i].taken, rows[i].name);
    }
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    QVERIFY(s.doc.Simulation() == sim);
  }

  // A sensor without values for some periods shows them as empty cells; 确定 on the dialog as it
  // was shown changes nothing, and the animation goes on.
  void sensorDataWithEmptyCellsAcceptedAsShownKeepsTheAnimation() {
    AnimatedSample s;
    // The last block goes: every sensor lacks a value in the last period.
    const std::string flowPath = s.sample.File("flow.dat");
    std::string flows = test_files::ReadBytes(flowPath);
    flows.erase(flows.rfind("\r\n", flows.rfind("{")) + 2);
    test_files::WriteBytes(flowPath, flows);
    s.Animate();
    const CSupplySimulator* simulation = s.doc.Simulation();
    s.doc.SelectedSensor = s.FirstSensor();
    bool sawEmpty = false;
    WhenModal([&sawEmpty](QWidget* dialog) {
      const auto* grid = dialog->findChild<CGridCtrl*>();
      sawEmpty = grid != nullptr && grid->GetItemTextUtf8(grid->GetRowCount() - 1, 1).empty();
      qobject_cast<QDialog*>(dialog)->accept();
    });
    s.Run(cmd::kEnterSensorData);
    QVERIFY(sawEmpty);
    QVERIFY(s.doc.Simulation() == simulation);
    QVERIFY(!s.doc.IsModified());
    s.Run(cmd::kStart);
    QVERIFY(s.doc.IsAnimating() && s.doc.WaitForAnimationPicture());
  }

  // The toll travel-time replay waits while a sheet is looked at, and goes on after an OK that
  // changed nothing; an edit of the network lets it go with the simulation it steps, and 启动 asks
  // for it to be prepared.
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
    s.Run(cmd::kStart);
    QVERIFY(s.doc.Replaying);
    s.doc.RunModal = [&s](QDialog&) {
      if (s.doc.Replaying) qFatal("the replay steps on while the sheet is open");
      return int(QDialog::Accepted);
    };
    s.Run(cmd::kPceFactors);
    QVERIFY(s.doc.Replaying);
    s.ToolClick(CEditorView::kNode, s.Beside(0, 300));
    QVERIFY(!s.doc.Replaying);
    s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    s.Run(cmd::kStart);
    QVERIFY(!s.doc.Replaying);
    QVERIFY(s.LastMessage().find("尚未准备动画或回放") != std::string::npos);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
  }
};

CORVANE_APP_TEST(AnimationEditTest);
#include "test_animationedits.moc"
