// What the network view shows of a DTA set and around it: speed colours from the drawing state
// (the network's segments keep theirs), the traffic-state chart's title and legend per quantity,
// the signal and control-device symbols, lane connections across nodes, the scale box and the
// calculator command.

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/CommandIds.h"
#include "app/DesktopCalculator.h"
#include "app/MainFrame.h"
#include "app/NetworkDrawing.h"
#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/HorzExtentListBox.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/draw/DrawSupport.h"
#include "platform/CLocale.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "network/draw/NetworkDrawState.h"
#include "supply/SimulationColours.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"
#include "tests/support/ScopedUserSettings.h"

using platform::DrawRecord;
using platform::RecordingDrawContext;
using task_test::ScratchSample;

namespace {

QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Pixels of the picture in one of the colours that the other picture does not show there.
int Added(const QImage& picture, const QImage& before, const std::set<QRgb>& colours) {
  int n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      n += colours.count(p) != 0 && before.pixel(x, y) != p;
    }
  return n;
}

std::vector<std::string> Texts(const RecordingDrawContext& dc) {
  std::vector<std::string> out;
  for (const DrawRecord& r : dc.Records())
    if (r.kind == DrawRecord::Kind::Text) out.push_back(platform::GbkToUtf8(r.text));
  return out;
}

std::vector<COLORREF> BoxColours(const RecordingDrawContext& dc) {
  std::vector<COLORREF> out;
  for (const DrawRecord& r : dc.Records())
    if (r.kind == DrawRecord::Kind::Rectangle) out.push_back(r.state.brush.colour);
  return out;
}

// The shapes of `part` (kind, points, pen and brush colours) appear in `all` as one run.
bool ContainsShapes(const RecordingDrawContext& all, const RecordingDrawContext& part) {
  using Shape = std::tuple<DrawRecord::Kind, std::vector<CPoint>, COLORREF, COLORREF>;
  const auto shapes = [](const RecordingDrawContext& dc) {
    std::vector<Shape> out;
    for (const DrawRecord& r : dc.Records()) out.emplace_back(r.kind, r.points, r.state.pen.colour, r.state.brush.colour);
    return out;
  };
  const std::vector<Shape> a = shapes(all);
  const std::vector<Shape> b = shapes(part);
  return std::search(a.begin(), a.end(), b.begin(), b.end()) != a.end();
}

}  // namespace

class ViewDtaTest : public QObject {
  Q_OBJECT
 private slots:
  // The speed display paints the segments in their speed colours, from the view's drawing state:
  // a picture that differs from the plain one, while the network's segments keep their colours.
  void speedColoursDifferFromThePlainPicture() {
    ScratchSample sample;
    auto shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    task_test::WhenProgressEnds(doc);
    frame.Action(cmd::kAnimateHistoricalOd)->trigger();
    std::map<int, COLORREF> own;
    for (const CSegment& s : doc.Network().Segments()) own[s.id] = s.colour;
    frame.Action(cmd::kStart)->trigger();
    for (int tick = 0; tick < 120; ++tick) {
      QVERIFY(doc.WaitForAnimationPicture());
      view.OnTimer();
    }

    view.SetAnimationQuantity(2);
    view.OnUpdate();
    const QImage speeds = view.Picture();
    frame.Action(cmd::kPause)->trigger();
    view.SetAnimationQuantity(0);
    view.OnUpdate();
    const QImage plain = view.Picture();
    speeds.save(QDir::current().filePath(QStringLiteral("view_speeds.png")));

    std::set<QRgb> speedColours;
    for (double kmh : {10.0, 30.0, 60.0, 80.0, 110.0}) speedColours.insert(Rgb(SpeedColour(kmh)));
    QVERIFY(Added(speeds, plain, speedColours) > 500);
    for (const CSegment& s : doc.Network().Segments()) QCOMPARE(s.colour, own[s.id]);

    // The OD desire lines of the interval the animation stands in, in green.
    frame.Action(cmd::kShowOdDesireLines)->trigger();
    QVERIFY(Added(view.Picture(), plain, {qRgb(0, 255, 0)}) > 500);
  }

  // 暂停 keeps the last picture of the animation for every quantity shown: the state's vehicles,
  // densities or queues, its green movements, the speed colours and the legend, until 启动 takes
  // the animation on.
  void pausedAnimationKeepsItsPicture() {
    ScratchSample sample;
    auto shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    task_test::WhenProgressEnds(doc);
    frame.Action(cmd::kAnimateHistoricalOd)->trigger();
    const CTrafficNetwork& net = doc.Network();
    for (int quantity = 0; quantity <= 3; ++quantity) {
      const QByteArray what = QByteArray::number(quantity);
      view.SetAnimationQuantity(quantity);
      frame.Action(cmd::kStart)->trigger();
      for (int tick = 0; tick < 40; ++tick) {
        QVERIFY(doc.WaitForAnimationPicture());
        view.OnTimer();
      }
      const QImage running = view.Picture();
      frame.Action(cmd::kPause)->trigger();
      QVERIFY(!doc.IsAnimating());
      const CSimulationPicture* state = doc.AnimationPicture();
      QVERIFY(state != nullptr);

      // What the state draws of itself lies in the paused picture.
      RecordingDrawContext paused;
      view.DrawNetwork(paused);
      RecordingDrawContext own;
      CNetworkDrawState scratch;
      const CPoint origin = view.Origin();
      if (quantity == 0) state->DrawVehicles(own, net, origin, view.Scale, view.VisibleRect, scratch);
      if (quantity == 1) state->DrawDensities(own, net, origin, view.Scale, scratch);
      if (quantity == 3) state->DrawQueueLengths(own, net, origin, view.Scale, scratch);
      QVERIFY2((quantity == 2) == own.Records().empty(), what);
      QVERIFY2(ContainsShapes(paused, own), what);
      RecordingDrawContext green;
      state->DrawGreenMovements(green, net, origin, view.Scale, view.VisibleRect);
      QVERIFY2(!green.Records().empty(), what);
      QVERIFY2(ContainsShapes(paused, green), what);
      const std::vector<std::string> texts = Texts(paused);
      const char* legend = quantity == 1   ? ">60 (标准车/车道/公里)"
                           : quantity == 3 ? "各车道的排队长度: 从节段下游端起的灰线, 长度与节段同比例"
                                           : ">100 (公里/小时)";
      QVERIFY2(std::find(texts.begin(), texts.end(), legend) != texts.end(), what);
      // The sample's vehicles move in their speeds' colours, and queue in theirs.
      if (quantity == 0) QVERIFY2(std::find(texts.begin(), texts.end(), "排队的车辆") != texts.end(), what);
      // The vehicles and the speed colours take their colours from the state alone: the same pixels.
      view.OnUpdate();
      if (quantity == 0 || quantity == 2) QVERIFY2(view.Picture() == running, what);
    }

    // An incident inserted during the pause shows in the paused picture at once; cancelled, it goes.
    const auto incidentMarks = [&view] {
      RecordingDrawContext dc;
      view.DrawNetwork(dc);
      return std::count_if(dc.Records().begin(), dc.Records().end(), [](const DrawRecord& r) {
        return r.kind == DrawRecord::Kind::TextCentred && r.text == "!";
      });
    };
    QCOMPARE(incidentMarks(), 0);
    CSegment* segment = doc.Network().FindSegment(net.Segments().front().id);
    CDoublePoint left, right;
    segment->GetEdgePointsAt(0.5, left, right);
    view.SetSelectionKind(2);
    doc.SelectedSegment = segment;
    view.MousePoint = {(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
    view.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
    view.OnInsertIncident();
    QCOMPARE(doc.AnimationPicture()->incidents.size(), std::size_t{1});
    QCOMPARE(incidentMarks(), 1);
    doc.SelectedSegment = segment;
    view.OnRemoveIncident();
    QVERIFY(doc.AnimationPicture()->incidents.empty());
    QCOMPARE(incidentMarks(), 0);

    // From the menu bar, the mouse off the segment: the incident lies in its middle. Without a
    // segment, or cancelling where there is none, the command says what to do.
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    doc.SelectedSegment = segment;
    view.MousePoint = {kUnsetCoordinate, kUnsetCoordinate};
    const std::size_t incidents = doc.Simulator()->GetIncidentCount();  // incident.dat's among them
    frame.Action(cmd::kInsertIncident)->trigger();
    QCOMPARE(doc.Simulator()->GetIncidentCount(), incidents + 1);
    const CIncident* inserted = doc.Simulator()->FindIncident(*doc.Simulator()->FindSegment(segment->id));
    QVERIFY(inserted != nullptr);
    QCOMPARE(inserted->Position, 0.5);
    doc.SelectedSegment = segment;
    frame.Action(cmd::kRemoveIncident)->trigger();
    QCOMPARE(doc.Simulator()->GetIncidentCount(), incidents);
    QVERIFY(dialogs.Log().empty());
    for (const int command : {cmd::kInsertIncident, cmd::kRemoveIncident}) {
      doc.SelectedSegment.Clear();
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      frame.Action(command)->trigger();
      QVERIFY(platform::GbkToUtf8(dialogs.Log().back().text).rfind("请先选择要", 0) == 0);
    }
    doc.SelectedSegment = segment;
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    frame.Action(cmd::kRemoveIncident)->trigger();
    QVERIFY(platform::GbkToUtf8(dialogs.Log().back().text).find("上没有事件, 无需取消") != std::string::npos);
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
  }

  // 插入事件 puts the incident where the user pointed: from the segment's context menu at the point
  // the right button was pressed; from the menu bar, opened with the mouse or with the keys (Alt,
  // arrows, Enter), in the middle of the selected segment, wherever the mouse last was on it.
  void anIncidentLiesWhereTheUserPointed() {
    ScratchSample sample;
    auto shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    task_test::WhenProgressEnds(doc);
    frame.Action(cmd::kAnimateHistoricalOd)->trigger();
    CSupplySimulator* sim = doc.Simulator();
    QVERIFY(sim != nullptr);
    view.OnZoomWholeNetwork();
    view.SetSelectionKind(2);
    view.RunModal = [](QDialog&) { return int(QDialog::Accepted); };
    // The longest segment, where points a fifth from either end lie well apart from its middle.
    CSegment* segment = nullptr;
    for (const CSegment& s : doc.Network().Segments())
      if (segment == nullptr || s.GetLength(false) > segment->GetLength(false)) segment = doc.Network().FindSegment(s.id);
    const auto pointAt = [segment](double along) {
      CDoublePoint left, right;
      segment->GetEdgePointsAt(along, left, right);
      return CDoublePoint{(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
    };
    const auto at = [&view, &pointAt](double along) { return view.WorldToWindow(pointAt(along)); };
    QAction* insert = frame.Action(cmd::kInsertIncident);
    QMenu* simulationMenu = nullptr;
    for (QAction* title : frame.menuBar()->actions())
      if (title->menu() != nullptr && title->menu()->actions().contains(insert)) simulationMenu = title->menu();
    QVERIFY(simulationMenu != nullptr);
    // Each key's posted work (a menu opening, the bar moving on) is done before the next key.
    const auto key = [](Qt::Key k) {
      QTest::keyClick(static_cast<QWidget*>(nullptr), k);
      QCoreApplication::processEvents();
    };

    enum From { kContextMenu, kMenuBarByMouse, kMenuBarByKeys };
    for (const From from : {kContextMenu, kMenuBarByMouse, kMenuBarByKeys}) {
      const QByteArray what = QByteArray::number(int(from));
      // Selected with a click a fifth from its start; the mouse then rests a fifth from its end.
      Click(view.viewport(), at(0.2));
      QVERIFY2(doc.SelectedSegment.Get() == segment, what);
      Move(view.viewport(), at(0.8));
      double expected = 0.5;
      switch (from) {
        case kContextMenu:
          view.RunContextMenu = [insert](QMenu& menu) {
            QVERIFY(menu.actions().contains(insert));
            insert->trigger();
          };
          Click(view.viewport(), at(0.8), Qt::RightButton);
          expected = 1.0 - segment->LocatePoint(pointAt(0.8));
          break;
        case kMenuBarByMouse: {
          QMenuBar* bar = frame.menuBar();
          QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(simulationMenu->menuAction()).center());
          QVERIFY2(simulationMenu->isVisible(), what);
          QTest::mouseClick(simulationMenu, Qt::LeftButton, {}, simulationMenu->actionGeometry(insert).center());
          break;
        }
        case kMenuBarByKeys:
          frame.activateWindow();
          QVERIFY2(QTest::qWaitForWindowActive(&frame), what);
          view.setFocus();
          // Alt toggles the bar's keyboard mode, which the earlier cases may have left on: the
          // offscreen platform tells the frame of no activation change unless a window came up in
          // between (the progress window, which a preparation that ends first never shows). Then a
          // second Alt enters the bar.
          for (int press = 0; press < 2 && QApplication::focusWidget() != frame.menuBar(); ++press) key(Qt::Key_Alt);
          for (int step = 0; step < 12 && QApplication::activePopupWidget() != simulationMenu; ++step) {
            key(step == 0 ? Qt::Key_Down : Qt::Key_Right);
          }
          QVERIFY2(QApplication::activePopupWidget() == simulationMenu, what);
          for (int step = 0; step < 30 && simulationMenu->activeAction() != insert; ++step) key(Qt::Key_Down);
          QVERIFY2(simulationMenu->activeAction() == insert, what);
          key(Qt::Key_Return);
          break;
      }
      const CIncident* inserted = sim->FindIncident(*sim->FindSegment(segment->id));
      QVERIFY2(inserted != nullptr, what);
      // The point clicked is a pixel's world point.
      QVERIFY2(std::abs(inserted->Position - expected) < 0.02, what);
      QVERIFY2(std::abs(expected - 0.5) > 0.2 || from != kContextMenu, what);
      doc.SelectedSegment = segment;
      frame.Action(cmd::kRemoveIncident)->trigger();
      QVERIFY2(sim->FindIncident(*sim->FindSegment(segment->id)) == nullptr, what);
    }
  }

  // A picture's segment colours come from the state it shows, as its bands and bars do: the
  // densities' colours, or the grey of the segments whose queues were measured, from the first
  // picture of a period on. Each tick takes the next state and paints it once, as the view's timer
  // does.
  void densityAndQueueColoursAreThoseOfTheStateShown() {
    ScratchSample sample;
    auto shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    task_test::WhenProgressEnds(doc);
    frame.Action(cmd::kAnimateHistoricalOd)->trigger();
    frame.Action(cmd::kZoomWholeNetwork)->trigger();
    const CTrafficNetwork& net = doc.Network();
    using Values = CSimulationPicture::Values;
    struct Case {
      int quantity;
      const std::shared_ptr<const Values> CSimulationPicture::*values;
      COLORREF (*colour)(const CSimulationPicture::SegmentValue&);
    };
    const Case cases[] = {
        {1, &CSimulationPicture::densities, [](const CSimulationPicture::SegmentValue& v) { return DensityColour(v.value * 1000.0); }},
        {3, &CSimulationPicture::queueLengths, [](const CSimulationPicture::SegmentValue&) { return kNoMeasureColour; }},
    };
    for (const Case& c : cases) {
      view.SetAnimationQuantity(c.quantity);
      frame.Action(cmd::kStart)->trigger();
      int checked = 0;
      int changes = 0;  // pictures whose colours differ from the picture's before
      std::map<int, COLORREF> before;
      for (int tick = 0; tick < 60; ++tick) {
        QVERIFY(doc.WaitForAnimationPicture());
        const CSimulationPicture* picture = doc.NextAnimationPicture();
        QVERIFY(picture != nullptr);
        RecordingDrawContext dc;
        view.DrawNetwork(dc);
        std::map<int, COLORREF> expected;
        if (const auto& values = picture->*c.values)
          for (const CSimulationPicture::SegmentValue& v : *values)
            if (const CSegment* s = picture->SegmentOf(net, v.id, v.segment)) expected[s->id] = c.colour(v);
        changes += !expected.empty() && expected != before;
        for (const auto& [id, colour] : expected) {
          const CSegment* s = net.FindSegment(id);
          const std::vector<CPoint> edge{network_draw::ToDevice(s->rightStart, view.Origin(), view.Scale),
                                         network_draw::ToDevice(s->rightEnd, view.Origin(), view.Scale)};
          // The segment's own drawing comes first; the bands drawn over it later.
          const auto drawn = std::find_if(dc.Records().begin(), dc.Records().end(), [&](const DrawRecord& r) {
            return r.kind == DrawRecord::Kind::Line && r.points == edge;
          });
          if (drawn == dc.Records().end()) continue;
          ++checked;
          const QByteArray what = "quantity " + QByteArray::number(c.quantity) + " tick " + QByteArray::number(tick) +
                                  " segment " + QByteArray::number(id);
          QVERIFY2(drawn->state.pen.colour == colour, what);
        }
        before = std::move(expected);
      }
      frame.Action(cmd::kPause)->trigger();
      QVERIFY(checked > 100);
      QVERIFY(changes >= 1);
    }
  }

  // The animation of the historical demand played to the end of its period (07:30 here) says in
  // the log what became of its trips: how many vehicles were still on the road then, which leave
  // the picture as the window starts again, and what was named; the counts add up.
  void theEndOfThePeriodSaysWhatIsStillOnTheRoad() {
    ScratchSample sample;
    task_test::ShortenTheRuns(sample);
    auto shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    task_test::WhenProgressEnds(doc);
    frame.Action(cmd::kAnimateHistoricalOd)->trigger();
    frame.Action(cmd::kStart)->trigger();
    CHorzExtentListBox& log = view.Panel->Log();
    const int logged = log.count();
    for (int tick = 0; tick < 2000 && !doc.HasAnimationEnded(); ++tick) {
      QVERIFY(doc.WaitForAnimationPicture());
      view.OnTimer();
    }
    QVERIFY(doc.HasAnimationEnded());
    const CSimulationPicture* last = doc.AnimationPicture();
    QVERIFY(last != nullptr && last->endTrips.has_value());
    const CTripTally& trips = *last->endTrips;
    QVERIFY(trips.Holds());
    QVERIFY(trips.inNetwork > 0);
    QCOMPARE(trips.Named(), std::uint64_t{0});
    const std::string expected = "动画已到运行时段的结束时刻: " + platform::GbkToUtf8(TripTallyText(trips, 7 * 3600 + 1800)) +
                                 "; 仍在路上的车辆随动画结束不再显示。";
    QVERIFY(expected.find(platform::FormatC("运行结束时 (07:30:00) 仍在路上 %llu 辆",
                                            static_cast<unsigned long long>(trips.OnRoad()))) != std::string::npos);
    int said = 0;
    for (int row = logged; row < log.count(); ++row) said += log.item(row)->text().toStdString() == expected;
    QCOMPARE(said, 1);
  }

  // The time line of the internal demand's animation runs on the simulation's clock (it starts at
  // midnight), as the historical demand's runs on the run's: the window starts at the clock's
  // start and moves one OD interval on when the simulation has gone that far.
  void internalDemandTimeLineFollowsTheSimulation() {
    ScratchSample sample;
    auto shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    QVERIFY(view.TimeLine != nullptr);
    task_test::WhenProgressEnds(doc);
    frame.Action(cmd::kAnimateInternalOd)->trigger();
    QVERIFY(doc.Simulator() != nullptr);
    const int interval = doc.EstimationInterval() * 60;
    CSimTime start;
    start.SetSecondsOfDay(doc.Simulator()->Clock.GetSecondsOfDay());
    const CProgressBar& line = *view.TimeLine;
    QCOMPARE(line.WindowStart().Format(2), start.Format(2));
    QCOMPARE(line.MarkerTime().Format(2), CSimTime(start.value + interval).Format(2));
    QVERIFY(line.RulerStart() < start && start < line.RulerEnd());
    frame.Action(cmd::kStart)->trigger();
    double now = 0.0;
    for (int tick = 0; tick < 400 && now < start.GetSecondsOfDay() + interval; ++tick) {
      QVERIFY(doc.WaitForAnimationPicture());
      view.OnTimer();
      now = doc.AnimationPicture()->currentTime;
    }
    frame.Action(cmd::kPause)->trigger();
    QCOMPARE(line.WindowStart().Format(2), CSimTime(start.value + interval).Format(2));
    // Over the state shown, the chart's title says whose it is: the current one, or, with the
    // marker dragged past the estimation window, the prediction's.
    QCOMPARE(platform::GbkToUtf8(view.ChartTitle(1)), std::string("当前交通状况    "));
    CProgressBar& bar = *view.TimeLine;
    QImage image(bar.size(), QImage::Format_RGB32);
    bar.render(&image);  // places the marker
    const CPoint tip = bar.MarkerTriangle()[0];
    bar.OnLButtonDown(QPoint(tip.x, tip.y - 3));
    bar.OnLButtonUp(QPoint(bar.WindowLeft() + 4 * bar.PixelsPerTick(), tip.y));
    QVERIFY(!bar.IsMarkerInWindow());
    QCOMPARE(platform::GbkToUtf8(view.ChartTitle(1)), std::string("预测交通状况    "));
  }

  // 路径... is checked while paths show and, used again, hides them without asking for a pair. A
  // pair without a route says so, whether it comes from the dialog or from the best-path query,
  // and while the animation runs once its picture of the pair shows; a pair with a route says
  // nothing.
  void pathDisplayIsASwitchAndSaysWhenThereIsNoPath() {
    ScratchSample sample;
    std::unique_ptr<CMainFrame> frame = task_test::OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    CZKTView& view = frame->View();
    task_test::WhenProgressEnds(doc);
    frame->Action(cmd::kAnimateHistoricalOd)->trigger();
    QVERIFY(doc.IsDtaPrepared());
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    QAction* paths = frame->Action(cmd::kViewPaths);
    const auto messages = [&dialogs] {
      std::vector<std::string> texts;
      for (const auto& e : dialogs.Log())
        if (e.kind == platform::ScriptedUserDialogs::Kind::MessageBox)
          texts.push_back(platform::GbkToUtf8(e.caption) + ": " + platform::GbkToUtf8(e.text));
      return texts;
    };
    const std::vector<std::string> noPath = {"提示: 从节点11到节点0没有路径。"};

    dialogs.ReplyPathDisplay({true, 11, 0, true});
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    paths->trigger();
    QCOMPARE(messages(), noPath);
    QVERIFY(paths->isChecked());
    paths->trigger();

    dialogs.ReplyPathDisplay({true, 5, 11, false});
    paths->trigger();
    QCOMPARE(view.Layers.PathDisplay, 1);
    QVERIFY(paths->isChecked());
    const std::size_t asked = dialogs.Log().size();
    paths->trigger();
    QCOMPARE(view.Layers.PathDisplay, 0);
    QVERIFY(!paths->isChecked());
    QCOMPARE(dialogs.Log().size(), asked);  // the second use asked nothing
    QCOMPARE(messages(), noPath);

    // The best-path query with picked nodes.
    frame->Action(cmd::kQueryBestPath)->trigger();
    doc.SelectedNode = doc.Network().FindNode(11);
    frame->Action(cmd::kSetOriginNode)->trigger();
    doc.SelectedNode = doc.Network().FindNode(0);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    frame->Action(cmd::kSetDestinationNode)->trigger();
    QCOMPARE(view.Layers.PathDisplay, 1);
    QCOMPARE(messages(), std::vector<std::string>(2, noPath[0]));
    frame->Action(cmd::kQueryBestPath)->trigger();
    QCOMPARE(view.Layers.PathDisplay, 0);

    // While the animation runs.
    frame->Action(cmd::kStart)->trigger();
    dialogs.ReplyPathDisplay({true, 11, 0, true});
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    paths->trigger();
    QCOMPARE(messages().size(), std::size_t{2});  // not before a picture of the pair shows
    for (int tick = 0; tick < 20; ++tick) {
      QVERIFY(doc.WaitForAnimationPicture());
      view.OnTimer();
    }
    QCOMPARE(messages(), std::vector<std::string>(3, noPath[0]));
    frame->Action(cmd::kPause)->trigger();
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
  }

  // The chart: a title bar (not over the vehicles) naming what it stands over, and the legend of
  // speeds (and the queued vehicles' colour over the vehicles drawn by their speed), densities, the
  // queued and moving vehicles' colours (over vehicles not drawn by their speed), or the queues'
  // line, in the colours the simulation's drawing takes.
  void chartTitleAndLegendPerQuantity() {
    ShownView shown(800, 600);
    CZKTView& view = *shown.view;
    CProgressBar line;
    view.TimeLine = &line;
    const COLORREF speeds[] = {MakeRgb(255, 65, 0), MakeRgb(255, 255, 0), MakeRgb(132, 255, 0), MakeRgb(66, 195, 66),
                               MakeRgb(57, 150, 74)};
    const std::vector<COLORREF> speedBoxes(std::begin(speeds), std::end(speeds));
    const std::vector<COLORREF> densityBoxes(speedBoxes.rbegin(), speedBoxes.rend());
    const std::vector<std::string> speedLabels{"0", "25", "50", "75", "100", ">100 (公里/小时)"};
    const std::vector<std::string> densityLabels{"0", "15", "30", "45", "60", ">60 (标准车/车道/公里)"};
    // No simulation: no state is shown, and the title names the quantity alone.
    struct Case {
      int kind;
      std::vector<COLORREF> boxes;  // the title bar first when there is one
      std::vector<std::string> texts;
    };
    std::vector<COLORREF> withBar(1, MakeRgb(132, 130, 255));
    auto bar = [&](const std::vector<COLORREF>& boxes) {
      std::vector<COLORREF> all = withBar;
      all.insert(all.end(), boxes.begin(), boxes.end());
      return all;
    };
    auto titled = [&](const char* title, const std::vector<std::string>& labels) {
      std::vector<std::string> all{title};
      all.insert(all.end(), labels.begin(), labels.end());
      return all;
    };
    std::vector<COLORREF> vehicleBoxes = speedBoxes;
    vehicleBoxes.push_back(kQueuedPacketColour);
    std::vector<std::string> vehicleLabels = speedLabels;
    vehicleLabels.push_back("排队的车辆");
    const char* const queues = "各车道的排队长度: 从节段下游端起的灰线, 长度与节段同比例";
    const Case cases[] = {{0, bar(speedBoxes), titled("速度    (未显示仿真状态)", speedLabels)},
                          {1, bar(densityBoxes), titled("交通密度    (未显示仿真状态)", densityLabels)},
                          {2, vehicleBoxes, vehicleLabels},
                          {3, withBar, {"排队长度    (未显示仿真状态)", queues}},
                          {4, {kQueuedPacketColour, kMovingPacketColour}, {"排队的车辆", "行驶的车辆"}}};
    const CRect client = view.ClientRectLogical();
    for (const Case& c : cases) {
      RecordingDrawContext dc;
      view.DrawTrafficStateChart(dc, 20, 30, c.kind);
      const QByteArray what = "kind " + QByteArray::number(c.kind);
      QVERIFY2(BoxColours(dc) == c.boxes, what);
      QVERIFY2(Texts(dc) == c.texts, what);
      QCOMPARE(dc.State(), platform::DrawState{});
      if (c.kind == 3) {
        QCOMPARE(dc.Records()[0].points, (std::vector<CPoint>{CPoint(client.left, client.top),
                                                              CPoint(client.right, client.top - 30)}));
        // The queues' line as the drawing draws a lane's queue, across where a box would be.
        const auto line = std::find_if(dc.Records().begin(), dc.Records().end(),
                                       [](const DrawRecord& r) { return r.kind == DrawRecord::Kind::Line; });
        QVERIFY(line != dc.Records().end());
        QCOMPARE(line->state.pen.colour, kNoMeasureColour);
        QCOMPARE(line->points, (std::vector<CPoint>{CPoint(client.left + 20, client.bottom + 36),
                                                    CPoint(client.left + 60, client.bottom + 36)}));
      } else {
        // The first legend box 20 units right of the window's left and 30 above its bottom.
        const DrawRecord& first = dc.Records()[c.kind == 2 || c.kind == 4 ? 0 : 2];
        QCOMPARE(first.points, (std::vector<CPoint>{CPoint(client.left + 20, client.bottom + 42),
                                                    CPoint(client.left + 60, client.bottom + 30)}));
      }
      // Over the vehicles drawn by their speed, the queued vehicles' box stands above the scale.
      if (c.kind == 2)
        QCOMPARE(dc.Records()[11].points, (std::vector<CPoint>{CPoint(client.left + 20, client.bottom + 70),
                                                               CPoint(client.left + 60, client.bottom + 58)}));
    }
    // The marker dragged past the estimation window: still no state shown, so no prediction's title
    // either (over an animation's state, see internalDemandTimeLineFollowsTheSimulation).
    line.resize(600, 120);
    line.SetTimes(CSimTime(7, 0, 0), CSimTime(9, 0, 0), CSimTime(7, 0, 0), CSimTime(7, 0, 0), 5, 15, 30);
    line.OnLButtonDown(QPoint(0, 0));  // not on the marker: nothing
    QVERIFY(line.IsMarkerInWindow());
    QImage image(600, 120, QImage::Format_RGB32);
    line.render(&image);  // places the marker
    const CPoint tip = line.MarkerTriangle()[0];
    line.OnLButtonDown(QPoint(tip.x, tip.y - 3));
    line.OnLButtonUp(QPoint(line.WindowLeft() + 4 * line.PixelsPerTick(), tip.y));
    QVERIFY(!line.IsMarkerInWindow());
    QCOMPARE(platform::GbkToUtf8(view.ChartTitle(1)), std::string("交通密度    (未显示仿真状态)"));
    view.TimeLine = nullptr;
  }

  // The signal and control-device switches change the picture: their symbols are the program's
  // own pictures.
  void signalAndDeviceSymbolsShow() {
    ShownView small(10, 10);
    CBitmapRegistry& bitmaps = small.view->Bitmaps();
    for (const auto& b : {network_draw::kSignalBitmap, network_draw::kSignalSelectedBitmap,
                          network_draw::kMessageSignBitmap, network_draw::kMessageSignSelectedBitmap,
                          network_draw::kTollBitmap}) {
      const QImage* image = bitmaps.Find(b.id);
      QVERIFY2(image != nullptr, qPrintable(QString::number(b.id)));
      QCOMPARE(image->size(), QSize(b.width, b.height));
    }
    const QString path = QFile::decodeName((task_test::SampleFolder() / "sample.dat").c_str());
    auto shown = task_test::ShownFrame(path);
    CMainFrame& frame = *shown;
    CZKTView& view = frame.View();
    DisplaySettingsGuard guard;
    view.Layers.ShowSignalControllers = 1;
    view.OnUpdate();
    const QImage with = view.Picture();
    frame.Action(cmd::kShowSignals)->trigger();
    QCOMPARE(view.Layers.ShowSignalControllers, 0);
    QVERIFY(view.Picture() != with);
  }

  // The lane-connection layer shows the connections across the nodes in the window.
  void laneConnectionsShowAtTheNodes() {
    test_settings::ScopedUserSettings settings;
    CTrafficNetwork net;
    CNode* a = test_net::NewNode(net, 0.0, 0.0);
    CNode* b = test_net::NewNode(net, 300.0, 0.0);
    CNode* c = test_net::NewNode(net, 600.0, 0.0);
    CLink* ab = test_net::NewLink(net, a, b);
    CLink* bc = test_net::NewLink(net, b, c);
    test_net::NewStraightSegment(net, ab, {20.0, 0.0}, {280.0, 0.0});
    test_net::NewStraightSegment(net, bc, {320.0, 0.0}, {580.0, 0.0});
    net.RebuildTopology(false);
    net.RegenerateLaneConnections(ab);
    const CSegment* last = ab->GetLastSegment();
    QVERIFY(last != nullptr && !last->lanes.empty() && !last->lanes.front()->downstreamLanes.empty());

    const CNetworkFrame frame = CNetworkFrame::ForWindow({300.0, 0.0}, 1.0, 800, 400, 0);
    RecordingDrawContext networkPass;
    net.DrawLaneConnections(networkPass, frame.origin, frame.scale);
    RecordingDrawContext viewPass;
    CNetworkDrawing::DrawLaneConnections(viewPass, net, frame);
    RecordingDrawContext expected;
    net.DrawLaneConnectionsOf(last->lanes, expected, frame.origin, frame.scale);
    QVERIFY(!expected.Records().empty());
    std::vector<DrawRecord> want = networkPass.Records();
    want.insert(want.end(), expected.Records().begin(), expected.Records().end());
    QCOMPARE(viewPass.Records(), want);
  }

  // The scale box shows the scale the view has, however it got there.
  void scaleBoxShowsTheCurrentScale() {
    CMainFrame frame;
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    CZKTView& view = frame.View();
    QComboBox& box = frame.ScaleBox();
    box.setCurrentIndex(box.findText(QStringLiteral("50%")));
    emit box.activated(box.currentIndex());
    QCOMPARE(view.Scale, 2.0);
    QCOMPARE(box.currentText(), QStringLiteral("50%"));
    Wheel(view.viewport(), QPoint(100, 100), 120, Qt::NoModifier);  // zoom in once by wheel
    QCOMPARE(box.currentText(), view.ScalePercentText());
    QCOMPARE(box.currentText(), QStringLiteral("55%"));
    frame.Action(cmd::kZoomWholeNetwork)->trigger();
    QCOMPARE(box.currentText(), view.ScalePercentText());
  }

  // The calculator is a program found on the PATH (the settings' choice first), started without a
  // shell; without one the user is told.
  void calculatorIsAProgramOnThePath() {
    test_files::TempFolder bin("calc");
    const auto program = [&](const char* name) {
      const std::filesystem::path p = bin.Root() / name;
      test_files::WriteBytes(p, "#!/bin/sh\nexit 0\n");
      std::filesystem::permissions(p, std::filesystem::perms::owner_all);
      return QFile::decodeName(p.c_str());
    };
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(QFile::decodeName(bin.Root().c_str())));
    QCOMPARE(desktop_calculator::Find({}), QString());
    const QString xcalc = program("xcalc");
    const QString kcalc = program("kcalc");
    QCOMPARE(desktop_calculator::Find({}), kcalc);  // kcalc comes before xcalc
    const QString mine = program("mycalc");
    QCOMPARE(desktop_calculator::Find(QStringLiteral("mycalc")), mine);
    QCOMPARE(desktop_calculator::Find(xcalc), xcalc);  // a path as it is
    QCOMPARE(desktop_calculator::Find(QStringLiteral("nonesuch")), kcalc);
    QVERIFY(desktop_calculator::Start(kcalc));

    std::filesystem::remove(bin.Root() / "xcalc");
    std::filesystem::remove(bin.Root() / "kcalc");
    ShownView shown(10, 10);  // its document installs its own dialogs: ours go over them
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    shown.view->OnCalculator();
    qputenv("PATH", savedPath);
    QCOMPARE(dialogs.Log().size(), std::size_t{1});
    QVERIFY(platform::GbkToUtf8(dialogs.Log()[0].text).rfind("未找到计算器程序", 0) == 0);
  }
};

CORVANE_APP_TEST(ViewDtaTest);
#include "test_viewdta.moc"
