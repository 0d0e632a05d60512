#pragma once

#include <array>
#include <cstddef>
#include <vector>

class CTrafficNetwork;

namespace session {

// The run inputs beside a network file that pair their values with sensors and lane groups by
// position: the sensor flows (the run parameters' SensorsFile), "speed.dat", "varcov.dat" (its
// leading sensor variances) and "est_lg_flow.dat" (lane groups).
enum class PositionalInput { kSensorFlows, kSpeeds, kVariances, kLaneGroupFlows };
inline constexpr std::array<PositionalInput, 4> kPositionalInputs{
    PositionalInput::kSensorFlows, PositionalInput::kSpeeds, PositionalInput::kVariances,
    PositionalInput::kLaneGroupFlows};

// For each positional input of the network's folder, which element each position of the file
// pairs with now: the file's position p holds the values of the element whose id is at p (-1: of
// no element, it went). As read, a file pairs position p with the element of id p; a save that
// renumbers the network moves the elements and, until the file is rewritten for them, the file
// keeps its positions: what a file still owes its elements, kept per file so that a save that
// can rewrite it later does.
class CFiledPositions {
 public:
  // The files beside a network just read pair positions with the ids the network file gave (with
  // gaps where it gave none).
  void NoteRead(const CTrafficNetwork& network);
  // The file pairs every element with the position of its id as the elements are numbered now.
  void NoteAligned(PositionalInput input, const CTrafficNetwork& network);
  // A save could not bring the file in line with its elements: it owes them until one can.
  void NoteOwed(PositionalInput input) { owed_[Index(input)] = true; }
  bool IsOwed(PositionalInput input) const { return owed_[Index(input)]; }
  void NoteAllAligned(const CTrafficNetwork& network);
  // After a renumbering of the network (by a save, whether it wrote its files or not).
  void FollowRenumbering(const CTrafficNetwork& network);
  void Clear();

  // Position to the id of its element now, -1 for none.
  const std::vector<int>& Positions(PositionalInput input) const { return filed_[Index(input)]; }
  // The position in the file of the element of id `id`; -1 when the file has none for it.
  int PositionOf(PositionalInput input, int id) const;
  // Every position of the file pairs with the element of its id, and there are as many elements
  // as positions: the file needs nothing.
  bool IsAligned(PositionalInput input, const CTrafficNetwork& network) const;
  // The elements the file pairs with: lane groups, else sensors.
  static bool OfLaneGroups(PositionalInput input) { return input == PositionalInput::kLaneGroupFlows; }
  // How many of them the network has now.
  static int ElementCount(PositionalInput input, const CTrafficNetwork& network);

 private:
  static std::size_t Index(PositionalInput input) { return static_cast<std::size_t>(input); }
  std::array<std::vector<int>, 4> filed_;
  std::array<bool, 4> owed_{};
};

}  // namespace session
