#pragma once

class CPacket;

// The en-route choice the simulator asks for when a packet approaches its next node and the run
// allows en-route choice (the assignment-map builder answers): sets the packet's NextLink and
// NextPath for the movement step [a, b) in seconds since midnight.
class IEnRouteChooser {
 public:
  virtual void ChooseEnRoute(CPacket& packet, double a, double b) = 0;

 protected:
  ~IEnRouteChooser() = default;
};

// Takes the measurements of one collection period, [start, end) in seconds since 1970, when the
// historical-OD animation closes it (the MOE manager turns them into simulated link travel times).
class IMoeIntervalCollector {
 public:
  virtual void CollectInterval(int start, int end) = 0;

 protected:
  ~IMoeIntervalCollector() = default;
};
