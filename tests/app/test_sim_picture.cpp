// One picture of a simulated state of the sample network, painted offscreen as the network view
// paints an animation: the network, then the simulator's vehicles, green movements and incidents.

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cstdlib>
#include <string>

#include "app/NetworkDrawing.h"
#include "app/QtDrawContext.h"
#include "network/draw/NetworkDrawState.h"
#include "supply/SimulationColours.h"
#include "tests/app/AppTestRegistry.h"
#include "session/SimulationTasks.h"
#include "tests/session/SampleSet.h"

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 1100;

QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Pixels of the picture in the colour that the other picture does not have there.
int Added(const QImage& picture, const QImage& before, COLORREF colour) {
  int n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      n += picture.pixel(x, y) == Rgb(colour) && before.pixel(x, y) != Rgb(colour);
  return n;
}

}  // namespace

class SimulationPictureTest : public QObject {
  Q_OBJECT
 private slots:
  void aSimulatedStateShowsItsVehiclesSignalsAndIncident() {
    session_test::SampleSet set;
    CSupplySimulator& sim = set.simulator();
    // 07:00 to 08:00 as the output run simulates it: the file's incident (07:40 to 08:05) is in
    // force at the end, and the main line queues before it.
    sim.RunMode = CSupplySimulator::kRunOutput;
    for (int i = 0; i < 4; ++i) QVERIFY(session::SimulateOutputInterval(set.set, set.Start() + i * set.Interval(), nullptr));
    QVERIFY(sim.CountPacketsInNetwork() > 50);
    QCOMPARE(sim.IncidentsInForce().size(), std::size_t{1});

    const CNetworkFrame frame = CNetworkFrame::ForWindow({1150.0, 300.0}, 1.0, kWidth, kHeight, MakeRgb(255, 255, 255));
    CNetworkLayers layers;
    CNetworkDrawState state;
    const auto paint = [&](bool vehicles, bool overlays) {
      QImage image(kWidth, kHeight, QImage::Format_RGB32);
      QPainter painter(&image);
      QtDrawContext dc(painter, CDeviceMapping{kWidth / 2, kHeight / 2, true});
      CNetworkDrawing::DrawNetwork(dc, set.network, layers, frame, &state);
      if (vehicles) sim.DrawVehicles(dc, frame.origin, frame.scale, frame.visibleRect, state);
      if (overlays) {
        sim.DrawGreenMovements(dc, frame.origin, frame.scale, frame.visibleRect);
        sim.DrawIncidents(dc, frame.origin, frame.scale);
      }
      return image;
    };
    const QImage network = paint(false, false);
    const QImage vehicles = paint(true, false);
    const QImage picture = paint(true, true);
    if (const char* build = std::getenv("CORVANE_BUILD_DIR"))
      picture.save(QString::fromLocal8Bit(build) + "/simulated_sample.png");

    // Queued packets in their colour, moving ones in the colours of their speeds.
    QVERIFY(Added(vehicles, network, kQueuedPacketColour) > 200);
    int moving = 0;
    for (double kmh : {10.0, 30.0, 60.0, 80.0, 110.0}) moving += Added(vehicles, network, SpeedColour(kmh));
    QVERIFY(moving > 100);
    // Green movements of the signals, and the incident's triangle.
    QVERIFY(Added(picture, vehicles, kGreenMovementColour) > 20);
    QVERIFY(Added(picture, vehicles, kIncidentColour) > 200);
  }
};

CORVANE_APP_TEST(SimulationPictureTest);
#include "test_sim_picture.moc"
