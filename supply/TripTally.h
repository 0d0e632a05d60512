#pragma once

#include <cstdint>
#include <string>

// What one simulated window did with its trips, since it started (CSupplySimulator::StartWindow,
// or StartRandomDemand).
struct CWindowTrips {
  std::uint64_t takenIn = 0;      // packets that joined the window at their loaders (not carried in)
  std::uint64_t arrived = 0;      // packets that reached their destination
  std::uint64_t withoutPath = 0;  // internal demand with no path to its destination: no packet
};

// Where the packets of a simulation stand now.
struct CTripsLeft {
  std::uint64_t inNetwork = 0;    // on the segments, in the lanes' queues, between links
  std::uint64_t waiting = 0;      // at their loaders, with a first link, not yet in
  std::uint64_t withoutPath = 0;  // at their loaders without a first link: they cannot leave
};

// What became of the trips of a run. Every trip its demand asked for made a packet that arrived
// or is still on the road at the end, or it is named (loaded = arrived + on the road + named):
// the trips of zone pairs no node serves (named at the load, no packet made), the packets that
// found no path, and the packets an estimation window let go at its end while they still waited
// to enter (each window of an estimation loads its own demand).
struct CTripTally {
  std::uint64_t loaded = 0;
  std::uint64_t arrived = 0;
  std::uint64_t inNetwork = 0;
  std::uint64_t waiting = 0;
  std::uint64_t unserved = 0;
  std::uint64_t withoutPath = 0;
  std::uint64_t dropped = 0;

  std::uint64_t OnRoad() const { return inNetwork + waiting; }
  std::uint64_t Named() const { return unserved + withoutPath + dropped; }
  bool Holds() const { return loaded == arrived + OnRoad() + Named(); }

  // A window's packets, taken in and arrived.
  void AddWindow(const CWindowTrips& window);
  // The trips of zone pairs no node serves.
  void AddUnserved(std::uint64_t trips);
  // Where the packets stand when the run ends.
  void SetEnd(const CTripsLeft& left);
  // A run of windows that each load their demand and end by letting go of what still waits:
  // `window`'s counts added, its end the run's end.
  void AddWindowRun(const CTripTally& window);
};

// What a run's line says of its trips when something is on the road at its end or named (GBK;
// empty otherwise): "运行结束时 (09:00:00) 仍有 107 辆车在路上 ..." with the end's time of day.
std::string TripTallyText(const CTripTally& tally, int endSecondsOfDay);
