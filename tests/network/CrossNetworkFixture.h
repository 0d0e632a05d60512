#pragma once

// A small network built through the container's own creation operations, for the container's
// tests and for anyone else's that need a realistic network:
//
//   * a signalised cross: centre node C at (0, 0) and four outer nodes N (0, 400), E (400, 0),
//     S (0, -400), W (-400, 0), each joined to C by an inbound and an outbound link of one
//     straight segment with 3 lanes and 2 lane groups. C has a node signal controller with one
//     plan (start 0): phase 1 north-south through, phase 2 east-west through. The left turn
//     S -> W is prohibited. The inbound segment from W carries a loop sensor.
//   * a ramp merge: mainline F1 (1000, 0) -> M (1400, 0) -> F2 (2000, 0), the downstream link
//     in two segments, 3 lanes each; an on-ramp R (1100, -300) -> M with one lane whose last
//     segment carries a multi-period signal device (ramp metering) and its segment controller.
//   * zones around W and around F1, each with its node and loader.
//
// Topology is rebuilt (isolated nodes kept) and every link's default lane connections made.
// Segments read the user settings, so the fixture holds them while it lives.

#include <memory>

#include "network/TrafficNetwork.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"

struct CrossNetwork {
  // Outer nodes of the cross, in the order N, E, S, W.
  enum Arm { kNorth = 0, kEast = 1, kSouth = 2, kWest = 3 };

  CrossNetwork();
  CrossNetwork(const CrossNetwork&) = delete;
  CrossNetwork& operator=(const CrossNetwork&) = delete;

  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder;  // heap: the id pools make the network large
  CTrafficNetwork& net;

  CNode* centre = nullptr;
  CNode* outer[4] = {};
  CLink* inbound[4] = {};   // outer -> C
  CLink* outbound[4] = {};  // C -> outer
  CSignalController* crossController = nullptr;
  CSensor* westSensor = nullptr;

  CNode* f1 = nullptr;
  CNode* merge = nullptr;
  CNode* f2 = nullptr;
  CNode* rampStart = nullptr;
  CLink* mainUp = nullptr;    // F1 -> M
  CLink* mainDown = nullptr;  // M -> F2, two segments
  CLink* ramp = nullptr;      // R -> M, one lane
  CControlDevice* rampSignal = nullptr;
  CSignalController* rampController = nullptr;

  CZone* westZone = nullptr;
  CZone* freewayZone = nullptr;
};
