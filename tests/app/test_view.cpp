#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "app/MainFrame.h"
#include "app/NetworkDrawing.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/TrafficNetwork.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

const QRgb kLeftEdge = qRgb(0x37, 0x37, 0x00);  // every segment's left edge, 0x3737

// A small closed road: four nodes on a 1000 x 600 m rectangle joined both ways, each link one
// straight segment set back 20 m from its nodes. Built through the container's own operations.
void BuildRing(CTrafficNetwork& net) {
  const double xs[] = {0.0, 1000.0, 1000.0, 0.0};
  const double ys[] = {0.0, 0.0, 600.0, 600.0};
  CNode* nodes[4];
  for (int i = 0; i < 4; ++i) nodes[i] = test_net::NewNode(net, xs[i], ys[i]);
  auto join = [&](CNode* up, CNode* down) {
    CLink* stored = test_net::NewLink(net, up, down);
    const double dx = down->x - up->x, dy = down->y - up->y, len = std::hypot(dx, dy);
    test_net::NewStraightSegment(net, stored, {up->x + dx / len * 20, up->y + dy / len * 20},
                                 {down->x - dx / len * 20, down->y - dy / len * 20});
  };
  for (int i = 0; i < 4; ++i) {
    join(nodes[i], nodes[(i + 1) % 4]);
    join(nodes[(i + 1) % 4], nodes[i]);
  }
  test_net::UpdateLinks(net);
  net.ComputeNetworkExtents();
}

// Writes the ring as a network file in `dir`; the path.
std::string WriteRing(const test_files::TempFolder& dir) {
  auto net = std::make_unique<CTrafficNetwork>();
  BuildRing(*net);
  const std::string path = dir.Path("ring.dat");
  const CWriteResult written = test_net::SaveNetwork(*net, path, "ring");
  (void)written;
  return path;
}

// Some pixel within `tolerance` of `p` has the colour.
bool ColourNear(const QImage& image, QPoint p, QRgb colour, int tolerance = 1) {
  for (int y = p.y() - tolerance; y <= p.y() + tolerance; ++y) {
    for (int x = p.x() - tolerance; x <= p.x() + tolerance; ++x) {
      if (image.rect().contains(x, y) && image.pixel(x, y) == colour) return true;
    }
  }
  return false;
}

// Three two-way roads meeting at a node at the origin, from the west, the east and the south: a
// real intersection, whose boundary correction asks the user about the crossings of its edges.
CNode* BuildTee(CTrafficNetwork& net) {
  CNode* centre = test_net::NewNode(net, 0.0, 0.0);
  const CDoublePoint ends[] = {{-300.0, 0.0}, {300.0, 0.0}, {0.0, -300.0}};
  for (const CDoublePoint& e : ends) {
    CNode* far = test_net::NewNode(net, e.x, e.y);
    auto join = [&](CNode* up, CNode* down) {
      CLink* link = test_net::NewLink(net, up, down);
      const double dx = down->x - up->x, dy = down->y - up->y, len = std::hypot(dx, dy);
      test_net::NewStraightSegment(net, link, {up->x + dx / len * 20, up->y + dy / len * 20},
                                   {down->x - dx / len * 20, down->y - dy / len * 20});
    };
    join(far, centre);
    join(centre, far);
  }
  test_net::UpdateLinks(net);
  net.ComputeNetworkExtents();
  return centre;
}

// Answers every question about a crossing with "none" and notes where the view was centred and
// whether it showed the candidates while the question was open.
class CrossingQuestions : public platform::ScriptedUserDialogs {
 public:
  explicit CrossingQuestions(const CZKTView& view) : view_(view) {}
  int SelectIntersection(int) override {
    centres.push_back(view_.m_ptCentre);
    shown.push_back(view_.Layers.ShowIntersectionCandidates);
    return kNoIntersection;
  }
  std::vector<CDoublePoint> centres;
  std::vector<bool> shown;

 private:
  const CZKTView& view_;
};

QString SamplePath() {
  const QByteArray source = qgetenv("CORVANE_SOURCE_DIR");
  return source.isEmpty() ? QString() : QString::fromLocal8Bit(source) + QStringLiteral("/examples/sample/sample.dat");
}

}  // namespace

class NetworkViewTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { dir_ = std::make_unique<test_files::TempFolder>("view"); }

  // The main window opens the document it was given: the network is read and shown fitted.
  void mainFrameOpensItsDocument() {
    const std::string path = WriteRing(*dir_);
    CMainFrame frame;
    frame.SetPendingDocument(QString::fromStdString(path));
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(frame.OpenPendingDocument());
    QCOMPARE(frame.Document().Network().GetNodeCount(), 4);
    QCOMPARE(frame.Document().Network().GetSegmentCount(), 8);
    QVERIFY(frame.Document().LastRead().IsWhole());
    QCOMPARE(frame.windowTitle(), QFileInfo(QString::fromStdString(path)).fileName() + QStringLiteral(" - Corvane"));
    QCOMPARE(frame.Document().Network().GetHighlightView(), static_cast<INetworkViewObserver*>(&frame.View()));
    // Fitted: the whole 1000 x 600 m rectangle (plus the margin of six node radii) is in view.
    const CZKTView& view = frame.View();
    QVERIFY(view.Scale >= 1.0);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{500.0, 300.0}));
    QVERIFY(view.VisibleRect.left <= 0 && view.VisibleRect.right >= 1000);
    QVERIFY(view.VisibleRect.bottom <= 0 && view.VisibleRect.top >= 600);
  }

  // The picture shows every segment where its coordinates say, north up.
  void segmentsAppearWhereTheirCoordinatesSay() {
    const std::string path = WriteRing(*dir_);
    CMainFrame frame;
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(frame.OpenDocument(QString::fromStdString(path)));
    CZKTView& view = frame.View();
    const QImage picture = view.Picture();
    QCOMPARE(picture.size(), view.viewport()->size());
    picture.save(QDir::current().filePath(QStringLiteral("view_ring.png")));

    int checked = 0;
    for (const CSegment& s : frame.Document().Network().Segments()) {
      const CDoublePoint leftMid = (s.leftStart + s.leftEnd) * 0.5;
      const CDoublePoint rightMid = (s.rightStart + s.rightEnd) * 0.5;
      QVERIFY2(ColourNear(picture, view.WorldToWindow(leftMid), kLeftEdge), qPrintable(QString::number(s.id)));
      const QRgb segmentColour = qRgb(GetRValue(s.colour), GetGValue(s.colour), GetBValue(s.colour));
      QVERIFY2(ColourNear(picture, view.WorldToWindow(rightMid), segmentColour), qPrintable(QString::number(s.id)));
      ++checked;
    }
    QCOMPARE(checked, 8);
    // North is up: the road along y = 600 lies above the road along y = 0.
    QVERIFY(view.WorldToWindow({500, 600}).y() < view.WorldToWindow({500, 0}).y());
    // The middle of the ring is empty background.
    const COLORREF bg = frame.Document().GetBackgroundColor();
    QCOMPARE(picture.pixel(view.WorldToWindow({500, 300})), qRgb(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
  }

  // A read that meets problems keeps what it read, shows it and tells the user where the
  // problems are.
  void aBrokenFileShowsWhatWasReadAndTellsTheUser() {
    const std::string path = WriteRing(*dir_);
    const std::string content = test_files::ReadBytes(path);
    const std::size_t cut = content.find("[Links]");
    QVERIFY(cut != std::string::npos);
    QVERIFY(test_files::WriteBytes(path, content.substr(0, cut) + "[Links] : 8\n{\n  { garbage"));
    CMainFrame frame;
    frame.resize(600, 400);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(frame.OpenDocument(QString::fromStdString(path)));
    const CReadResult& read = frame.Document().LastRead();
    QVERIFY(!read.IsWhole());
    QVERIFY(!read.problems.empty());
    QCOMPARE(frame.Document().Network().GetNodeCount(), 4);  // the nodes before the damage

    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    frame.ReportReadProblems();
    QCOMPARE(dialogs.Log().size(), std::size_t{1});
    const std::string text = platform::GbkToUtf8(dialogs.Log()[0].text);
    const CReadProblem& first = read.problems.front();
    // Where, why, and the reader's own words.
    const std::string where = first.file + " 第 " + std::to_string(first.line) + " 行第 " + std::to_string(first.column) + " 列: ";
    QVERIFY2(text.find(where + platform::GbkToUtf8(first.reason)) != std::string::npos, text.c_str());
    QVERIFY2(text.find("(" + first.message + ")") != std::string::npos, text.c_str());
    QCOMPARE(platform::GbkToUtf8(dialogs.Log()[0].caption), std::string("提示"));
  }

  // A file that cannot be opened is reported and leaves the document as it was.
  void anUnopenableFileKeepsTheDocument() {
    const std::string path = WriteRing(*dir_);
    CMainFrame frame;
    QVERIFY(frame.OpenDocument(QString::fromStdString(path)));
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    const std::uint64_t revision = frame.Document().Network().GetRevision();
    frame.SetPendingDocument(QString::fromStdString(dir_->Path("missing.dat")));
    QVERIFY(!frame.OpenPendingDocument());
    QCOMPARE(dialogs.Log().size(), std::size_t{1});
    QCOMPARE(frame.Document().Network().GetNodeCount(), 4);
    QCOMPARE(frame.Document().Network().GetSegmentCount(), 8);
    QCOMPARE(frame.Document().Network().GetRevision(), revision);  // not touched at all
    QVERIFY(frame.Document().LastRead().IsWhole());
    QCOMPARE(frame.Document().GetPathName(), path);
  }

  // Started without a file: an empty network, and no warning about a read that never happened.
  void startedWithoutAFileShowsAnEmptyNetworkQuietly() {
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    CMainFrame frame;
    QVERIFY(frame.OpenPendingDocument());
    frame.ReportReadProblems();
    QCOMPARE(dialogs.Log().size(), std::size_t{0});
    QCOMPARE(frame.Document().Network().GetNodeCount(), 0);
    QVERIFY(frame.Document().NetworkLoaded());
  }

  // The sample network the application opens under `make run` draws something.
  void sampleNetworkIsDrawn() {
    const QString sample = SamplePath();
    if (sample.isEmpty() || !QFile::exists(sample)) QSKIP("no sample network in the source tree");
    CMainFrame frame;
    frame.resize(1280, 800);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(frame.OpenDocument(sample));
    QVERIFY(frame.Document().Network().GetNodeCount() > 0);
    const QImage picture = frame.View().Picture();
    picture.save(QDir::current().filePath(QStringLiteral("view_sample.png")));
    const QRgb background = picture.pixel(0, 0);
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) inked += picture.pixel(x, y) != background ? 1 : 0;
    }
    QVERIFY(inked > 500);
    int found = 0;
    for (const CSegment& s : frame.Document().Network().Segments()) {
      if (ColourNear(picture, frame.View().WorldToWindow((s.leftStart + s.leftEnd) * 0.5), kLeftEdge)) ++found;
    }
    QCOMPARE(found, frame.Document().Network().GetSegmentCount());
  }

  // Names are looked for near the window only, but every name that can reach into the window is
  // drawn: zoomed in on parts of the sample, the names drawn are those a walk over every link and
  // node draws, wherever they hang within 500 pixels of the window.
  void namesNearTheWindowAreAllDrawn() {
    const QString sample = SamplePath();
    if (sample.isEmpty() || !QFile::exists(sample)) QSKIP("no sample network in the source tree");
    auto doc = std::make_unique<CZKTDoc>();
    QVERIFY(doc->OnOpenDocument(QFile::encodeName(sample).toStdString()));
    CTrafficNetwork& net = doc->Network();
    QVERIFY(net.GetNodeCount() > 0);
    auto texts = [](const platform::RecordingDrawContext& dc) {
      std::vector<std::pair<CPoint, std::string>> out;
      for (const platform::DrawRecord& r : dc.Records()) {
        if (r.kind == platform::DrawRecord::Kind::Text) out.emplace_back(r.points.at(0), r.text);
      }
      return out;
    };
    int compared = 0;
    // Windows of 200 x 100 pixels beside each node, the node outside them to the left.
    std::vector<CNetworkFrame> frames;
    for (const CNode& node : net.Nodes()) {
      for (double away : {50.0, 150.0, 300.0}) {
        frames.push_back(CNetworkFrame::ForWindow({node.x + away * 0.5, node.y}, 0.5, 200, 100, 0));
      }
    }
    for (const CNetworkFrame& frame : frames) {
      platform::RecordingDrawContext viewDc;
      CNetworkDrawing::DrawNames(viewDc, net, frame);
      platform::RecordingDrawContext allDc;
      for (const CLink& link : net.Links()) link.DrawName(allDc, frame.origin, frame.scale, MakeRgb(155, 155, 155));
      for (const CNode& node : net.Nodes()) node.DrawName(allDc, frame.origin, frame.scale, MakeRgb(155, 155, 155));
      const auto drawn = texts(viewDc);
      for (const auto& text : texts(allDc)) {
        const CPoint p = text.first;
        if (p.x < -700 || p.x > 700 || p.y < -650 || p.y > 650) continue;
        QVERIFY(std::find(drawn.begin(), drawn.end(), text) != drawn.end());
        ++compared;
      }
    }
    QVERIFY(compared > 10);
  }

  // The selected link's and node's names stand out in the selection's colour, the others are grey;
  // selecting a named link draws the picture again (it is not kept as a selection-only change).
  void selectedNamesStandOut() {
    ShownView shown(600, 400);
    CZKTView& view = *shown.view;
    CZKTDoc& doc = *shown.doc;
    CTrafficNetwork& net = doc.Network();
    BuildRing(net);
    const CLink& link = net.Links().front();
    const CNode& node = net.Nodes().front();
    test_net::Writable(link).name = platform::Utf8ToGbk("解放路");
    test_net::Writable(net.Links().back()).name = platform::Utf8ToGbk("建设路");
    test_net::Writable(node).name = platform::Utf8ToGbk("西站");
    test_net::Writable(net.Nodes().back()).name = platform::Utf8ToGbk("北站");
    view.m_ptCentre = {500.0, 300.0};
    view.Scale = 2.5;
    const COLORREF grey = MakeRgb(155, 155, 155);
    const COLORREF pink = MakeRgb(222, 29, 159);
    struct Case {
      bool link, node;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
      doc.SelectedLink = c.link ? &test_net::Writable(link) : nullptr;
      doc.SelectedNode = c.node ? &test_net::Writable(node) : nullptr;
      platform::RecordingDrawContext dc;
      view.DrawNetwork(dc);
      std::map<std::string, COLORREF> colours;
      for (const platform::DrawRecord& r : dc.Records())
        if (r.kind == platform::DrawRecord::Kind::Text) colours[platform::GbkToUtf8(r.text)] = r.state.textColour;
      const std::map<std::string, COLORREF> expected{{"解放路", c.link ? pink : grey},
                                                     {"建设路", grey},
                                                     {"西站", c.node ? pink : grey},
                                                     {"北站", grey}};
      QCOMPARE(colours, expected);
    }

    // In the window: a click that selects the named link shows its name in the new colour.
    doc.SelectedLink = nullptr;
    doc.SelectedNode = nullptr;
    view.OnUpdate();
    const QImage before = view.Picture();
    view.SetSelectionKind(1);
    view.SelectAt(Qt::NoModifier, link.GetFirstSegment()->GetLanePointAt(0.5, 0.5));
    QVERIFY(doc.SelectedLink.Get() == &link);
    view.OnUpdate();
    QVERIFY(view.Picture() != before);
  }

  // While the user chooses between the crossings of a node's edges, the view shows the node in
  // the middle of the window with the candidates; afterwards it stays there without them.
  void choosingCrossingsCentresOnTheNode() {
    ShownView shown(600, 400);
    CZKTView& view = *shown.view;
    CNode* centre = BuildTee(shown.doc->Network());
    CrossingQuestions questions(view);
    platform::ScopedUserDialogs installed(questions);
    view.Scale = 1.0;
    view.m_ptCentre = {5000.0, -4000.0};
    shown.doc->SelectedNode = centre;
    view.OnCorrectNodeBoundary();
    QVERIFY(shown.doc->SelectedNode.Get() == centre);
    QVERIFY(!questions.centres.empty());
    for (std::size_t k = 0; k < questions.centres.size(); ++k) {
      QCOMPARE(questions.centres[k], centre->GetPosition());
      QVERIFY(questions.shown[k]);
    }
    QCOMPARE(view.m_ptCentre, centre->GetPosition());
    QVERIFY(!view.Layers.ShowIntersectionCandidates);
  }

  // The network tells the view about intersections to highlight; the view lets go on closing.
  void viewObservesTheNetwork() {
    auto doc = std::make_unique<CZKTDoc>();
    {
      CZKTView view(*doc);
      QCOMPARE(doc->Network().GetHighlightView(), static_cast<INetworkViewObserver*>(&view));
      view.resize(200, 100);
      const CIntersectionPreview preview;
      view.OnHighlightIntersections(true, &preview);
      QVERIFY(view.Layers.ShowIntersectionCandidates);
      view.OnHighlightIntersections(false, nullptr);
      QVERIFY(!view.Layers.ShowIntersectionCandidates);
    }
    QVERIFY(doc->Network().GetHighlightView() == nullptr);
  }

 private:
  test_settings::ScopedUserSettings settings_;  // building segments reads them
  std::unique_ptr<test_files::TempFolder> dir_;
};

CORVANE_APP_TEST(NetworkViewTest);
#include "test_view.moc"
