// An incident inserted during the animation splits its segment where it stands, while it is in
// force; that split is the simulation's, not the user's. Whatever ends the simulation leaves the
// network's segments, lane groups, lanes and lane connections as the user made them, a save or an
// export while the incident is in force writes the user's network and leaves the animation as it
// was, and none of it marks the document. The user's own 切分节段 of the user's segments during
// the animation is an edit of the document: it stays, and marks it. An edit that reaches a piece
// the simulation split off is refused, with the reason; an edit of the segment before it is the
// user's segment's, and kept; an edit around it (a node of its link moved, a correction) is made
// on the user's segment, as without the animation.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgControlDevice.h"
#include "dialogs/DlgIncident.h"
#include "dialogs/DlgLaneGroup.h"
#include "dialogs/DlgNode.h"
#include "dialogs/DlgSegment.h"
#include "dialogs/DlgSensor.h"
#include "dialogs/DlgSystemParams.h"
#include "netfiles/NetworkFileReader.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "paths/PathSetBasis.h"
#include "platform/CLocale.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/TempFiles.h"

using task_test::ScratchSample;
using task_test::WhenProgressEnds;

namespace {

// The segment the incident is inserted on: link 5's only segment, 560 m of three lanes in two lane
// groups, with no sensor or device on it.
constexpr int kIncidentSegment = 5;

// The network's segments, lane groups, lanes and lane connections, link by link, as text.
std::string Layout(const CTrafficNetwork& net) {
  std::string out;
  for (const CLink& link : net.Links()) {
    out += platform::FormatC("link %d\n", link.id);
    for (const CSegmentRef& s : link.segments) {
      out += platform::FormatC(" segment %d: %d lanes, (%.6f %.6f)-(%.6f %.6f) (%.6f %.6f)-(%.6f %.6f)\n", s->id,
                               static_cast<int>(s->laneCount), s->leftStart.x, s->leftStart.y, s->leftEnd.x,
                               s->leftEnd.y, s->rightStart.x, s->rightStart.y, s->rightEnd.x, s->rightEnd.y);
      for (const CLaneGroupRef& g : s->laneGroups) {
        out += platform::FormatC("  group %d:", g->id);
        for (const CLaneRef& lane : g->lanes) out += platform::FormatC(" %d", lane->id);
        out += "\n";
      }
      for (const CLaneRef& lane : s->lanes) {
        out += platform::FormatC("  lane %d at %d rule %d to", lane->id, lane->position, lane->rule);
        for (const CLaneRef& next : lane->downstreamLanes) out += platform::FormatC(" %d", next->id);
        out += " reaching";
        for (const CLinkRef& reached : lane->reachableLinks) out += platform::FormatC(" %d", reached->id);
        out += "\n";
      }
      for (const CSensorRef& sensor : s->sensors) out += platform::FormatC("  sensor %d at %.6f\n", sensor->id, sensor->position);
    }
  }
  return out;
}

std::string LayoutOfFile(const std::filesystem::path& path) {
  CTrafficNetwork net;
  (void)ReadNetworkFile(net, path.string());
  return Layout(net);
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

// Scripted answers, and the intersection chooser of the node boundary correction answered with
// its first point however often it asks.
class IncidentDialogs : public platform::ScriptedUserDialogs {
 public:
  int SelectIntersection(int) override { return kFirstIntersection; }
};

// A copy of the sample in a shown window, its historical-OD animation playing.
struct IncidentSample {
  ScratchSample sample;
  std::unique_ptr<CMainFrame> frame;
  CZKTDoc* doc = nullptr;
  CZKTView* view = nullptr;
  IncidentDialogs dialogs;
  std::optional<platform::ScopedUserDialogs> installed;  // after the window's own, which it makes

  IncidentSample() { Open(); }
  // A new window on the sample.
  void Open() {
    installed.reset();
    frame.reset();
    frame = std::make_unique<CMainFrame>();
    installed.emplace(dialogs);
    frame->resize(1400, 900);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame.get());
    if (!frame->OpenDocument(sample.NetworkPath())) qFatal("the sample did not open");
    doc = &frame->Document();
    view = &frame->View();
    view->OnZoomWholeNetwork();
    view->RunModal = [](QDialog&) { return int(QDialog::Accepted); };
    doc->RunModal = [](QDialog&) { return int(QDialog::Accepted); };
  }
  CTrafficNetwork& Net() const { return doc->Network(); }

  void Run(int command) {
    frame->UpdateCommandUI();
    QAction* action = frame->Action(command);
    if (!QTest::qVerify(action->isEnabled(), "enabled", qPrintable(action->text()), __FILE__, __LINE__)) return;
    action->trigger();
  }
  // 动画-历史OD加载, 启动, and a few of the view's ticks.
  void Animate() {
    WhenProgressEnds(*doc);
    Run(cmd::kAnimateHistoricalOd);
    Run(cmd::kStart);
    for (int tick = 0; tick < 4; ++tick) {
      if (!doc->IsAnimating() || !doc->WaitForAnimationPicture()) qFatal("the animation did not play");
      view->OnTimer();
    }
  }
  void Tick(int ticks) {
    for (int tick = 0; tick < ticks && doc->IsAnimating(); ++tick) {
      (void)doc->WaitForAnimationPicture();
      view->OnTimer();
    }
  }
  void SelectSegment(int id) {
    view->SetSelectionKind(2);
    doc->SelectedSegment = Net().FindSegment(id);
  }
  // 插入事件 from the menu bar on the selected segment: in its middle, in force for an hour.
  void InsertIncident(int id) {
    SelectSegment(id);
    view->RunModal = [](QDialog& d) {
      auto& dialog = dynamic_cast<CDlgIncident&>(d);
      dialog.m_clearTime.SetSecondsOfDay(dialog.m_startTime.GetSecondsOfDay() + 3600);
      return int(QDialog::Accepted);
    };
    Run(cmd::kInsertIncident);
    view->RunModal = [](QDialog&) { return int(QDialog::Accepted); };
  }
  // 切分节段 on the selected segment, from the menu bar (in its middle).
  void SplitSegment(int id) {
    SelectSegment(id);
    Run(cmd::kSplitSegment);
  }
  // The piece the incident split off the segment: the segment after it.
  int PieceOf(int id) const { return Net().FindSegment(id)->GetNextSegment()->id; }
  // The middle of the segment's band, where a click picks it (and a lane of it).
  CDoublePoint Middle(int id) const {
    CDoublePoint left, right;
    Net().FindSegment(id)->GetEdgePointsAt(0.5, left, right);
    return {(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
  }
  void ClickAt(const CDoublePoint& p, Qt::KeyboardModifiers m = Qt::NoModifier) const {
    Click(view->viewport(), view->WorldToWindow(p), Qt::LeftButton, m);
  }
  void ToolClick(int tool, const CDoublePoint& p) {
    view->OnToolCommand(tool);
    ClickAt(p);
    view->OnToolCommand(CEditorView::kSelect);
  }
  // The segment's property dialog (modeless), `change` done to it, then its OK.
  void SegmentDialogOk(int id, const std::function<void(CDlgSegment&)>& change) {
    SelectSegment(id);
    view->OpenPropertiesDialog(Qt::NoModifier);
    CDlgSegment* dialog = view->SegmentDialog;
    if (!QTest::qVerify(dialog != nullptr, "dialog", "", __FILE__, __LINE__)) return;
    change(*dialog);
    dialog->OnOK();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A modal property dialog of the selection kind, answered by `answer`.
  void ModalProperties(int kind, const std::function<int(QDialog&)>& answer) {
    view->SetSelectionKind(kind);
    view->RunModal = answer;
    view->OpenPropertiesDialog(Qt::NoModifier);
    view->RunModal = [](QDialog&) { return int(QDialog::Accepted); };
  }
  std::string LastMessage() const {
    const auto log = dialogs.Log();
    return log.empty() ? std::string() : platform::GbkToUtf8(log.back().text);
  }
};

void SetText(QWidget& dialog, const char* field, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(field));
  if (QTest::qVerify(edit != nullptr, "field", field, __FILE__, __LINE__)) edit->setText(text);
}

// An edit during the animation, of a piece an incident split off (refused) or of the user's
// segment before it (kept).
struct PieceEdit {
  const char* name;
  int incidentOn;  // the segment the incident splits in its middle
  std::function<void(IncidentSample&, int piece)> edit;
};

// A way the simulation of the incident ends.
struct Ending {
  const char* name;
  std::function<void(IncidentSample&)> end;
  bool goesOn;         // the animation plays on afterwards
  bool edited;         // an edit of the document: it marks it, and the file differs
  bool saves = false;  // the ending is itself a save
};

// What the user made: the sample as opened, saved, and its segments, lane groups, lanes and lane
// connections.
struct UsersNetwork {
  std::string saved;
  std::string layout;
};

// Notes what does not hold, row by row, so that every row of a table runs.
class Expectations {
 public:
  void operator()(bool holds, const char* row, const std::string& what) {
    if (!holds) failed_ += std::string("\n") + row + ": " + what;
  }
  const std::string& Failed() const { return failed_; }

 private:
  std::string failed_;
};

// In a window of its own: the animation, the incident on segment 5, the ending, then a 保存.
void RunEnding(const Ending& e, const UsersNetwork& user, Expectations& expect) {
  IncidentSample s;
  const int segments = s.Net().GetSegmentCount();
  const int groups = s.Net().GetLaneGroupCount();
  QCOMPARE(segments, 20);
  QCOMPARE(groups, 34);
  s.Animate();
  s.InsertIncident(kIncidentSegment);
  // The incident splits its segment while it is in force; the animation plays on, the document
  // has nothing to save.
  QVERIFY2(s.Net().GetSegmentCount() == segments + 1 && s.Net().GetLaneGroupCount() == groups + 2, e.name);
  QVERIFY2(s.doc->IsAnimating() && !s.doc->IsModified(), e.name);
  s.Tick(3);
  e.end(s);
  QVERIFY2(s.dialogs.PendingReplies() == 0, e.name);
  expect(s.doc->IsAnimating() == e.goesOn, e.name, "the animation plays on only where nothing ended it");
  expect(s.doc->IsModified() == e.edited, e.name, "the title is marked only by an edit");
  expect(Layout(s.Net()) == user.layout, e.name, "the network holds the user's segments once it ended");
  if (e.saves)
    expect(test_files::ReadBytes(s.sample.File("sample.dat")) == user.saved, e.name,
           "the save wrote the sample as it was opened");
  s.Tick(3);
  // Whatever the animation does afterwards, a save writes the user's segments.
  s.Run(cmd::kFileSave);
  QVERIFY2(s.dialogs.PendingReplies() == 0, e.name);
  expect(!s.doc->IsModified(), e.name, "saved, the title is clean");
  expect(LayoutOfFile(s.sample.File("sample.dat")) == user.layout, e.name, "the file holds the user's segments");
  if (!e.edited)
    expect(test_files::ReadBytes(s.sample.File("sample.dat")) == user.saved, e.name,
           "the file is the sample as it was opened, saved");
  // A run started now (such as SPSA's) prepares its set from this network.
  expect(s.Net().GetSegmentCount() == segments && s.Net().GetLaneGroupCount() == groups, e.name,
         "20 segments and 34 lane groups for the next run");
}


// An edit of the network around an incident's piece: where the piece or the segment before it
// begin or end.
struct EditAround {
  const char* name;
  int incidentOn;  // the segment the incident splits in its middle
  std::function<void(IncidentSample&)> edit;
  // What the user did before the animation: what makes the edit's geometry less plain.
  std::function<void(IncidentSample&)> first = nullptr;
};

void SelectNode(IncidentSample& s, int id) {
  s.doc->ForgetSelection();
  s.view->SetSelectionKind(0);
  s.doc->SelectedNode = s.Net().FindNode(id);
}

// 属性 of node `id` (modeless), its X and Y moved by (dx, dy), 确定.
void MoveNodeInItsDialog(IncidentSample& s, int id, int dx, int dy) {
  SelectNode(s, id);
  s.view->OpenPropertiesDialog(Qt::NoModifier);
  CDlgNode* dialog = s.view->NodeDialog;
  if (!QTest::qVerify(dialog != nullptr, "dialog", "", __FILE__, __LINE__)) return;
  const CNode& node = *s.Net().FindNode(id);
  SetText(*dialog, "1049", QString::number(static_cast<int>(node.x) + dx));
  SetText(*dialog, "1050", QString::number(static_cast<int>(node.y) + dy));
  dialog->OnOkButton();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Ctrl+drag of node `id` by (dx, dy), in `steps` moves of the mouse.
void DragNode(IncidentSample& s, int id, double dx, double dy, int steps) {
  SelectNode(s, id);
  const CDoublePoint from = s.Net().FindNode(id)->GetPosition();
  QWidget* w = s.view->viewport();
  SendMouse(w, QEvent::MouseButtonPress, s.view->WorldToWindow(from), Qt::LeftButton, Qt::ControlModifier);
  for (int step = 1; step <= steps; ++step) {
    const CDoublePoint to{from.x + dx * step / steps, from.y + dy * step / steps};
    SendMouse(w, QEvent::MouseMove, s.view->WorldToWindow(to), Qt::NoButton, Qt::ControlModifier);
  }
  SendMouse(w, QEvent::MouseButtonRelease, s.view->WorldToWindow({from.x + dx, from.y + dy}), Qt::LeftButton,
            Qt::ControlModifier);
}

// 更正各边线交点 at node `id`, every crossing taken.
void CorrectAtNode(IncidentSample& s, int id) {
  SelectNode(s, id);
  s.Run(cmd::kCorrectNodeBoundary);
}

// The sample opened again with segment 5 an arc bending 40 m north of its chord: a move of either
// end keeps the bulge of the arc it moves, the piece's or the user's whole segment's.
void BendSegment5(IncidentSample& s) {
  std::string text = test_files::ReadBytes(s.sample.File("sample.dat"));
  const auto swap = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (QTest::qVerify(at != std::string::npos, "found", from.c_str(), __FILE__, __LINE__))
      text.replace(at, from.size(), to);
  };
  swap("{5\t5\t1\t60.00\t50.00\t40.00\t50.00\t1.1000\t1.5000\t0.0100\t0.1300\t5.00\t0\t12.00\t0\t",
       "{5\t5\t1\t60.00\t50.00\t40.00\t50.00\t1.1000\t1.5000\t0.0100\t0.1300\t5.00\t0\t12.00\t1\t");
  swap("{1220.00\t0.00\t0.00\t0.00\t1780.00\t0.00\r\n\t\t\t 1220.00\t-12.00\t0.00\t0.00\t1780.00\t-12.00}",
       "{1220.00\t0.00\t1500.00\t40.00\t1780.00\t0.00\r\n\t\t\t 1223.36\t-11.52\t1500.00\t28.00\t1776.64\t-11.52}");
  test_files::WriteBytes(s.sample.File("sample.dat"), text);
  s.Open();
}

// 网络校正, the default lane connections made anew.
void CorrectNetwork(IncidentSample& s) {
  s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  s.Run(cmd::kCorrectNetwork);
}

// Segment 5 is the only one of link 5 (node 2 to node 3), segment 16 the second of link 15 (node
// 9 to node 10).
const EditAround kEditsAround[] = {
    {"节点属性: node 3, the end of link 5", kIncidentSegment, [](IncidentSample& s) { MoveNodeInItsDialog(s, 3, 50, 30); }},
    {"节点属性: node 2, the start of link 5", kIncidentSegment,
     [](IncidentSample& s) { MoveNodeInItsDialog(s, 2, -40, 25); }},
    {"Ctrl+拖动: node 3", kIncidentSegment, [](IncidentSample& s) { DragNode(s, 3, 50.0, 30.0, 2); }},
    {"Ctrl+拖动: node 2", kIncidentSegment, [](IncidentSample& s) { DragNode(s, 2, -30.0, -45.0, 3); }},
    {"节点属性: node 10, the end of link 15", 16, [](IncidentSample& s) { MoveNodeInItsDialog(s, 10, 50, 30); }},
    {"节点属性: node 9, the start of link 15", 16, [](IncidentSample& s) { MoveNodeInItsDialog(s, 9, -40, -25); }},
    {"Ctrl+拖动: node 10", 16, [](IncidentSample& s) { DragNode(s, 10, -20.0, 40.0, 2); }},
    {"更正各边线交点: node 10", 16, [](IncidentSample& s) { CorrectAtNode(s, 10); }},
    {"节点属性: node 3, the end of link 5 drawn as an arc", kIncidentSegment,
     [](IncidentSample& s) { MoveNodeInItsDialog(s, 3, 50, 30); }, BendSegment5},
    {"Ctrl+拖动: node 2, the start of link 5 drawn as an arc", kIncidentSegment,
     [](IncidentSample& s) { DragNode(s, 2, -30.0, -45.0, 3); }, BendSegment5},
    {"更正各边线交点: node 2, link 5 drawn as an arc", kIncidentSegment, [](IncidentSample& s) { CorrectAtNode(s, 2); },
     BendSegment5},
    // A dragged node leaves the left edge of its segment off the whole metres; 网络校正 rebuilds
    // the edges of a link of several segments, which link 5 is while split.
    {"网络校正 after a drag of node 3", kIncidentSegment, CorrectNetwork,
     [](IncidentSample& s) { DragNode(s, 3, 50.0, 30.0, 2); }},
    {"网络校正 after a drag of node 10", 16, CorrectNetwork, [](IncidentSample& s) { DragNode(s, 10, -20.0, 40.0, 2); }},
};

// The lines of `a` that `b` lacks, and those of `b` that `a` lacks.
std::string LinesApart(const std::string& a, const std::string& b) {
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  const std::vector<std::string> la = lines(a), lb = lines(b);
  std::string out;
  for (const std::string& l : la)
    if (std::find(lb.begin(), lb.end(), l) == lb.end()) out += "- " + l + "\n";
  for (const std::string& l : lb)
    if (std::find(la.begin(), la.end(), l) == la.end()) out += "+ " + l + "\n";
  return out;
}
}  // namespace

class IncidentSplitTest : public QObject {
  Q_OBJECT
 private slots:
  // Each way the simulation of an incident inserted during the animation ends: afterwards (and
  // after a 保存 that follows) the network and the saved file hold the user's segments, lane
  // groups, lanes and connections; where nothing else was edited, the title stays clean and the
  // file is byte for byte the save of the sample as it was opened.
  void theSimulationsSplitDoesNotOutliveIt() {
    UsersNetwork user;
    {
      IncidentSample plain;
      plain.Run(cmd::kFileSave);
      user.saved = test_files::ReadBytes(plain.sample.File("sample.dat"));
    }
    user.layout = LayoutOfFile(task_test::SampleFolder() / "sample.dat");
    QVERIFY(user.layout.find(" segment 5:") != std::string::npos);
    const Ending endings[] = {
        {"保存 while the incident is in force", [](IncidentSample& s) { s.Run(cmd::kFileSave); }, false, false, true},
        {"取消事件",
         [](IncidentSample& s) {
           s.SelectSegment(kIncidentSegment);
           s.Run(cmd::kRemoveIncident);
         },
         true, false},
        {"系统参数设置 (改动)",
         [](IncidentSample& s) {
           s.doc->RunModal = ChangeOdInterval;
           s.Run(cmd::kSystemParameters);
           s.doc->RunModal = [](QDialog&) { return int(QDialog::Accepted); };
         },
         false, false},
        {"暂停, 动画-历史OD加载",
         [](IncidentSample& s) {
           s.Run(cmd::kPause);
           WhenProgressEnds(*s.doc);
           s.Run(cmd::kAnimateHistoricalOd);
         },
         false, false},
        {"检测器属性 (改动): an edit the simulation does not follow",
         [](IncidentSample& s) {
           s.view->SetSelectionKind(6);
           s.doc->SelectedSensor = s.Net().FindSensor(s.Net().Sensors().front().id);
           s.view->RunModal = [](QDialog& d) {
             auto& dialog = dynamic_cast<CDlgSensor&>(d);
             dialog.m_dWorkProbability = 0.5;
             return int(QDialog::Accepted);
           };
           s.view->OpenPropertiesDialog(Qt::NoModifier);
           s.view->RunModal = [](QDialog&) { return int(QDialog::Accepted); };
         },
         false, true},
        {"关闭 with an unsaved change (saved), reopened",
         [](IncidentSample& s) {
           s.doc->MarkModified(true);
           s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);  // 文档已被修改, 是否保存?
           QVERIFY(s.frame->close());
           s.Open();
         },
         false, false},
    };
    Expectations expect;
    for (const Ending& e : endings) {
      // A question nobody expected fails its row; the others still run.
      try {
        RunEnding(e, user, expect);
      } catch (const platform::ScriptedUserDialogs::Unscripted& question) {
        expect(false, e.name, question.what());
      }
      if (QTest::currentTestFailed()) return;
    }
    // QtTest cuts long messages short: every failed expectation goes to the log first.
    if (!expect.Failed().empty()) qInfo("%s", expect.Failed().c_str());
    QVERIFY2(expect.Failed().empty(), "see the expectations above");
  }

  // A save refused at its question (the network file was changed by another program, and the
  // user keeps it) writes nothing and ends nothing: the animation plays on with both incidents
  // on the segment in force and the segment split where they stand, and the title stays clean.
  void aSaveRefusedAtItsQuestionLeavesTheIncidentAsItWas() {
    IncidentSample s;
    s.Animate();
    s.InsertIncident(kIncidentSegment);
    s.Tick(1);
    s.InsertIncident(kIncidentSegment);
    s.Tick(2);
    const int segments = s.Net().GetSegmentCount();
    const int groups = s.Net().GetLaneGroupCount();
    QCOMPARE(segments, 22);
    const std::string split = Layout(s.Net());
    const std::string changed = test_files::ReadBytes(s.sample.File("sample.dat")) + "\n";
    test_files::WriteBytes(s.sample.File("sample.dat"), changed);
    s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);
    s.Run(cmd::kFileSave);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    QVERIFY(test_files::ReadBytes(s.sample.File("sample.dat")) == changed);
    QVERIFY(s.doc->IsAnimating() && !s.doc->IsModified());
    QCOMPARE(s.Net().GetSegmentCount(), segments);
    QCOMPARE(s.Net().GetLaneGroupCount(), groups);
    QVERIFY(Layout(s.Net()) == split);
    const CSupplySimulator* sim = s.doc->Simulation();
    QVERIFY(sim != nullptr && sim->IncidentsInForce().size() == 2);
    QCOMPARE(sim->IncidentsInForce().back()->SegmentId, kIncidentSegment);
    const CSegment* upstream = s.Net().FindSegment(kIncidentSegment);
    QVERIFY(upstream != nullptr && upstream->GetNextSegment());
    QVERIFY(std::abs(upstream->leftEnd.x - (1220.0 + 560.0 / 4)) < 0.01);
    s.Tick(3);
    QCOMPARE(s.Net().GetSegmentCount(), segments);
  }

  // Deleting the incident's link ends the simulation after the delete has removed both pieces:
  // its release touches nothing the delete freed, and the save writes the network without them.
  void deletingTheIncidentsLinkLeavesNothingOfTheSplit() {
    IncidentSample s;
    s.Animate();
    s.InsertIncident(kIncidentSegment);
    const int link = s.Net().FindSegment(kIncidentSegment)->link->id;
    QCOMPARE(s.Net().FindLink(link)->segments.size(), std::size_t{2});
    s.view->SetSelectionKind(1);
    s.doc->SelectedLink = s.Net().FindLink(link);
    s.Run(cmd::kDelete);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    QVERIFY(!s.doc->IsAnimating() && s.doc->Simulation() == nullptr && s.doc->IsModified());
    QVERIFY(s.Net().FindLink(link) == nullptr);
    QCOMPARE(s.Net().GetSegmentCount(), 19);
    // The paths the animation's run wrote name the link gone: the save removes them and says so.
    s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    s.Run(cmd::kFileSave);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    CTrafficNetwork saved;
    (void)ReadNetworkFile(saved, s.sample.File("sample.dat").string());
    QCOMPARE(saved.GetSegmentCount(), 19);
    QCOMPARE(saved.GetLaneGroupCount(), 32);
  }

  // 导出MITSIMLab while two incidents on one segment are in force exports the user's network, and
  // the animation plays on with both, the segment split where they stand.
  void anExportWritesTheUsersNetwork() {
    IncidentSample s;
    // The file's name is its title: the two go into folders of their own.
    std::filesystem::create_directory(s.sample.File("before"));
    std::filesystem::create_directory(s.sample.File("during"));
    const std::string before = (s.sample.File("before") / "sample.MITSIMDat").string();
    const std::string during = (s.sample.File("during") / "sample.MITSIMDat").string();
    s.dialogs.ReplyFileName(before);
    s.Run(cmd::kExportMitsim);
    s.Animate();
    s.InsertIncident(kIncidentSegment);
    s.InsertIncident(kIncidentSegment);
    const std::string split = Layout(s.Net());
    QCOMPARE(s.Net().GetSegmentCount(), 22);
    s.dialogs.ReplyFileName(during);
    s.Run(cmd::kExportMitsim);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    QVERIFY(test_files::ReadBytes(during) == test_files::ReadBytes(before));
    QVERIFY(s.doc->IsAnimating() && !s.doc->IsModified());
    QVERIFY(Layout(s.Net()) == split);
    QCOMPARE(s.doc->Simulation()->IncidentsInForce().size(), std::size_t{2});
    s.Tick(3);
    QCOMPARE(s.Net().GetSegmentCount(), 22);
  }

  // The user's own 切分节段 during the animation, with the incident's split standing or not, is an
  // edit: it marks the document, stays while the animation plays on, and is what the save writes
  // once the incident's split is undone; a split of the incident's own segment ends up where the
  // user put it on the user's segment.
  void theUsersOwnSplitsStay() {
    const struct {
      const char* name;
      int split;              // the segment the user splits in its middle
      int segmentsAfterSave;  // in the saved file
      bool pathsGo;           // the split changes its link's free-flow time: the save removes paths.dat
    } cases[] = {
        {"another segment", 0, 21, true},
        {"the incident's segment (its upstream piece)", kIncidentSegment, 21, false},
    };
    for (const auto& c : cases) {
      IncidentSample s;
      s.Animate();
      s.InsertIncident(kIncidentSegment);
      const int split = s.Net().GetSegmentCount();
      s.SplitSegment(c.split);
      QVERIFY2(s.doc->IsAnimating() && s.doc->IsModified(), c.name);
      QVERIFY2(s.Net().GetSegmentCount() == split + 1, c.name);
      // Many updates later, on pieces long emptied, the user's split still stands.
      s.Tick(40);
      QVERIFY2(s.Net().GetSegmentCount() == split + 1, c.name);
      // Segment 0 is its link's only one: split, the link's free-flow time is its two pieces' (each
      // runs to its node), the paths made for the one go, and the save says so.
      if (c.pathsGo) s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      s.Run(cmd::kFileSave);
      QVERIFY2(s.dialogs.PendingReplies() == 0, c.name);
      QVERIFY2(!s.doc->IsModified(), c.name);
      CTrafficNetwork saved;
      (void)ReadNetworkFile(saved, s.sample.File("sample.dat").string());
      QVERIFY2(saved.GetSegmentCount() == c.segmentsAfterSave, c.name);
      QVERIFY2(saved.GetLaneGroupCount() == 34 + 2 * (c.segmentsAfterSave - 20), c.name);
      QVERIFY2(s.Net().GetSegmentCount() == c.segmentsAfterSave, c.name);
      // The user's split of the incident's segment: at a quarter of the user's segment 5.
      if (c.split == kIncidentSegment) {
        const CSegment* upstream = saved.FindSegment(kIncidentSegment);
        QVERIFY2(upstream != nullptr && upstream->GetNextSegment(), c.name);
        QVERIFY2(std::abs(upstream->leftEnd.x - (1220.0 + 560.0 / 4)) < 0.01, c.name);
        QVERIFY2(std::abs(upstream->GetNextSegment()->leftEnd.x - 1780.0) < 0.01, c.name);
      }
    }
  }

  // Every dialog and tool that would change a piece an incident split off, or where it begins, is
  // refused: the rejoin after the incident would throw the change away. The user is told which
  // segment the piece belongs to and what to do; nothing changes, the animation plays on, the
  // title stays clean, and a 保存 writes the sample as it was opened.
  void anEditOfAnIncidentsPieceIsRefusedWithItsReason() {
    std::string saved;
    {
      IncidentSample plain;
      plain.Run(cmd::kFileSave);
      saved = test_files::ReadBytes(plain.sample.File("sample.dat"));
    }
    // Segment 0 carries sensor 3 at a fifth of its length from its end, segment 18 device 0 at a
    // tenth: the incident in the middle puts both on the piece.
    constexpr int kSensorSegment = 0;
    constexpr int kDeviceSegment = 18;
    const PieceEdit edits[] = {
        {"节段属性: 自由流速度 66", kIncidentSegment,
         [](IncidentSample& s, int piece) {
           s.SegmentDialogOk(piece, [](CDlgSegment& d) { SetText(d, "1012", QStringLiteral("66")); });
         }},
        {"节段属性 of the segment before: its end", kIncidentSegment,
         [](IncidentSample& s, int) {
           s.SegmentDialogOk(kIncidentSegment, [](CDlgSegment& d) { SetText(d, "1040", QStringLiteral("1400")); });
         }},
        {"车道组属性: 饱和流率 (确定)", 14,
         [](IncidentSample& s, int piece) {
           s.SelectSegment(piece);
           s.ModalProperties(3, [](QDialog& d) {
             SetText(d, "1018", QStringLiteral("0.7"));
             d.accept();
             return d.result();
           });
         }},
        {"车道组属性: 饱和流率 (应用, 取消)", 14,
         [](IncidentSample& s, int piece) {
           s.SelectSegment(piece);
           s.ModalProperties(3, [](QDialog& d) {
             SetText(d, "1018", QStringLiteral("0.7"));
             dynamic_cast<CDlgLaneGroup&>(d).OnApplyButton();
             return int(QDialog::Rejected);
           });
         }},
        {"检测器属性 of a sensor on the piece", kSensorSegment,
         [](IncidentSample& s, int) {
           s.doc->SelectedSensor = s.Net().FindSensor(3);
           s.ModalProperties(6, [](QDialog& d) {
             dynamic_cast<CDlgSensor&>(d).m_dWorkProbability = 0.5;
             return int(QDialog::Accepted);
           });
         }},
        {"控制设备属性 of a device on the piece", kDeviceSegment,
         [](IncidentSample& s, int) {
           s.doc->SelectedControlDevice = s.Net().FindControlDevice(0);
           s.ModalProperties(7, [](QDialog& d) {
             dynamic_cast<CDlgControlDevice&>(d).m_dVisibility = 30.0;
             return int(QDialog::Accepted);
           });
         }},
        {"删除 a sensor on the piece", kSensorSegment,
         [](IncidentSample& s, int) {
           s.view->SetSelectionKind(6);
           s.doc->SelectedSensor = s.Net().FindSensor(3);
           s.Run(cmd::kDelete);
         }},
        {"切分节段 of the piece", kIncidentSegment, [](IncidentSample& s, int piece) { s.SplitSegment(piece); }},
        {"合并下游节段 of the segment before", kIncidentSegment,
         [](IncidentSample& s, int) {
           s.SelectSegment(kIncidentSegment);
           s.Run(cmd::kMergeDownstreamSegment);
         }},
        {"Ctrl+拖动 the end of the segment before", kIncidentSegment,
         [](IncidentSample& s, int) {
           s.SelectSegment(kIncidentSegment);
           const CDoublePoint end = s.Net().FindSegment(kIncidentSegment)->GetOutlinePoint(CSegment::kLeftEnd);
           QWidget* w = s.view->viewport();
           SendMouse(w, QEvent::MouseButtonPress, s.view->WorldToWindow(end), Qt::LeftButton, Qt::ControlModifier);
           for (const double dy : {3.0, 6.0})
             SendMouse(w, QEvent::MouseMove, s.view->WorldToWindow({end.x, end.y + dy}), Qt::NoButton,
                       Qt::ControlModifier);
           SendMouse(w, QEvent::MouseButtonRelease, s.view->WorldToWindow({end.x, end.y + 6.0}), Qt::LeftButton,
                     Qt::ControlModifier);
         }},
        {"检测器 tool on the piece", kIncidentSegment,
         [](IncidentSample& s, int piece) { s.ToolClick(CEditorView::kSensor, s.Middle(piece)); }},
        {"信号控制 tool on the piece", kIncidentSegment,
         [](IncidentSample& s, int piece) { s.ToolClick(CEditorView::kSignal, s.Middle(piece)); }},
        {"车道连接 from a lane of the piece", kIncidentSegment,
         [](IncidentSample& s, int piece) {
           s.view->OnToolCommand(CEditorView::kLaneConnector);
           s.ClickAt(s.Middle(piece));
           s.view->OnToolCommand(CEditorView::kSelect);
         }},
    };
    Expectations expect;
    for (const PieceEdit& e : edits) {
      IncidentSample s;
      s.Animate();
      s.InsertIncident(e.incidentOn);
      s.Tick(2);
      const int piece = s.PieceOf(e.incidentOn);
      const std::string split = Layout(s.Net());
      const CSupplySimulator* simulation = s.doc->Simulation();
      s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      try {
        e.edit(s, piece);
      } catch (const platform::ScriptedUserDialogs::Unscripted& question) {
        expect(false, e.name, question.what());
        continue;
      }
      if (QTest::currentTestFailed()) return;
      const std::string told = "节段 " + std::to_string(piece) + " 是仿真为事件从节段 " + std::to_string(e.incidentOn) +
                               " 临时切分出的部分";
      expect(s.dialogs.PendingReplies() == 0 && s.LastMessage().find(told) != std::string::npos, e.name,
             "told why: " + s.LastMessage());
      expect(s.doc->IsAnimating() && s.doc->Simulation() == simulation, e.name, "the animation plays on");
      expect(!s.doc->IsModified(), e.name, "the title stays clean");
      expect(Layout(s.Net()) == split, e.name, "the network is as it was");
      s.Tick(2);
      s.Run(cmd::kFileSave);
      expect(test_files::ReadBytes(s.sample.File("sample.dat")) == saved, e.name, "the save writes the sample as opened");
    }
    if (!expect.Failed().empty()) qInfo("%s", expect.Failed().c_str());
    QVERIFY2(expect.Failed().empty(), "see the expectations above");
  }

  // An edit around an incident's piece during the animation (a node at either end of the
  // incident's link moved by its dialog or a drag, the corrections that move the edges' ends at
  // the nodes) ends the animation and leaves the user's network with that edit: a 保存 writes,
  // byte for byte, what the same edit saves without an animation.
  void anEditAroundAPieceSavesWhatItSavesWithoutTheAnimation_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < std::size(kEditsAround); ++i) QTest::newRow(kEditsAround[i].name) << static_cast<int>(i);
  }
  void anEditAroundAPieceSavesWhatItSavesWithoutTheAnimation() {
    QFETCH(int, row);
    const EditAround& e = kEditsAround[row];
    std::string users;
    std::string usersLayout;
    // The path sets the animation's run made for the sample fit the saved network only while every
    // link's free-flow time is as it was: an edit that changes one has the save remove them, and say so.
    bool pathsGo = false;
    {
      IncidentSample plain;
      if (e.first) e.first(plain);
      e.edit(plain);
      QCOMPARE(plain.dialogs.PendingReplies(), std::size_t{0});
      QVERIFY(plain.doc->IsModified());
      plain.Run(cmd::kFileSave);
      users = test_files::ReadBytes(plain.sample.File("sample.dat"));
      usersLayout = LayoutOfFile(plain.sample.File("sample.dat"));
      CTrafficNetwork before;
      CTrafficNetwork after;
      (void)ReadNetworkFile(before, (task_test::SampleFolder() / "sample.dat").string());
      (void)ReadNetworkFile(after, plain.sample.File("sample.dat").string());
      pathsGo = PathSetBasisOf(before, PathSetIds::kAsTheyAre).costs != PathSetBasisOf(after, PathSetIds::kAsTheyAre).costs;
    }
    IncidentSample s;
    if (e.first) e.first(s);
    s.Animate();
    s.InsertIncident(e.incidentOn);
    s.Tick(2);
    QCOMPARE(s.Net().GetSegmentCount(), 21);
    e.edit(s);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    QVERIFY(!s.doc->IsAnimating() && s.doc->IsModified());
    if (pathsGo) s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    s.Run(cmd::kFileSave);
    QCOMPARE(s.dialogs.PendingReplies(), std::size_t{0});
    QCOMPARE(std::filesystem::exists(s.sample.File("paths.dat")), !pathsGo);
    const std::string layout = LayoutOfFile(s.sample.File("sample.dat"));
    if (layout != usersLayout) qInfo("%s", LinesApart(usersLayout, layout).c_str());
    QVERIFY(layout == usersLayout);
    QVERIFY(test_files::ReadBytes(s.sample.File("sample.dat")) == users);
  }

  // An edit of the segment an incident split, on its part the user's segment keeps (the segment
  // before the piece), is an edit of the user's segment: the animation ends, the pieces rejoin,
  // and the value is what the saved file holds for the whole segment.
  void anEditOfTheSegmentBeforeAPieceIsKept() {
    const struct {
      const char* name;
      std::function<void(CDlgSegment&)> change;
      std::function<bool(const CSegment&)> saved;
      bool pathsGo;  // the paths the animation's run wrote depend on what changed: the save removes them
    } edits[] = {
        {"自由流速度 66", [](CDlgSegment& d) { SetText(d, "1012", QStringLiteral("66")); },
         [](const CSegment& s) { return std::abs(s.trafficAttr.freeFlowSpeed - 66.0) < 1e-9; }, true},
        {"有收费站",
         [](CDlgSegment& d) { d.findChild<QCheckBox*>(QStringLiteral("1075"))->setChecked(true); },
         [](const CSegment& s) { return s.hasToll != 0; }, false},
    };
    const std::string layout = LayoutOfFile(task_test::SampleFolder() / "sample.dat");
    for (const auto& e : edits) {
      IncidentSample s;
      QVERIFY2(!e.saved(*s.Net().FindSegment(kIncidentSegment)), e.name);
      s.Animate();
      s.InsertIncident(kIncidentSegment);
      s.Tick(2);
      s.SegmentDialogOk(kIncidentSegment, e.change);
      QVERIFY2(s.dialogs.PendingReplies() == 0, e.name);
      QVERIFY2(!s.doc->IsAnimating() && s.doc->IsModified(), e.name);
      if (e.pathsGo) s.dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      s.Run(cmd::kFileSave);
      QVERIFY2(s.dialogs.PendingReplies() == 0, e.name);
      CTrafficNetwork file;
      (void)ReadNetworkFile(file, s.sample.File("sample.dat").string());
      QVERIFY2(Layout(file) == layout, e.name);
      QVERIFY2(e.saved(*file.FindSegment(kIncidentSegment)), e.name);
    }
  }
};

#include "test_incidentsplits.moc"

CORVANE_APP_TEST(IncidentSplitTest);
