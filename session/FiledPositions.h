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
// no element, it went). As read, a file pairs position p with the element of id p. A save writes
// the network file and every file that must follow its numbering together or not at all, so the
// files on disk pair with the network file on disk; only in memory, after a save that renumbered
// the network and then failed or was declined, do the elements' ids run ahead of the files.
class CFiledPositions {
 public:
  // The files beside a network just read pair positions with the ids the network file gave (with
  // gaps where it gave none).
  void NoteRead(const CTrafficNetwork& network);
  // The file pairs every element with the position of its id as the elements are numbered now.
  void NoteAligned(PositionalInput input, const CTrafficNetwork& network);
  // Every file does.
  void NoteAllAligned(const CTrafficNetwork& network);
  // After a renumbering of the network (by a save, whether it wrote its files or not).
  void FollowRenumbering(const CTrafficNetwork& network);
  // The positions as they will pair once a save has numbered the elements 0, 1, 2 ... in list
  // order, as it does (CTrafficNetwork::RenumberElementIds); nothing changes here.
  CFiledPositions AfterSaveNumbering(const CTrafficNetwork& network) const;
  void Clear();
  // Every file pairs each position with the same element in both.
  bool operator==(const CFiledPositions&) const = default;

  // Position to the id of its element now, -1 for none.
  const std::vector<int>& Positions(PositionalInput input) const { return filed_[Index(input)]; }
  // The position in the file of the element of id `id`; -1 when the file has none for it.
  int PositionOf(PositionalInput input, int id) const;
  // Every position of the file pairs with the element of its id, and there are as many elements
  // as positions: the file needs nothing.
  bool IsAligned(PositionalInput input, const CTrafficNetwork& network) const;
  // A run, which gives the element of id p the values at position p, would give an element the
  // values of another one (or of one that went).
  bool MisleadsRuns(PositionalInput input, const CTrafficNetwork& network) const;
  // The elements the file pairs with: lane groups, else sensors.
  static bool OfLaneGroups(PositionalInput input) { return input == PositionalInput::kLaneGroupFlows; }
  // How many of them the network has now.
  static int ElementCount(PositionalInput input, const CTrafficNetwork& network);

 private:
  static std::size_t Index(PositionalInput input) { return static_cast<std::size_t>(input); }
  std::array<std::vector<int>, 4> filed_;
};

}  // namespace session
