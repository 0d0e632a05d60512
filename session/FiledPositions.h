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
// pairs with now. As read, a file pairs position p with the element of id p; a save numbers the
// elements 0, 1, 2 ... in list order and moves the files' values with them. A save writes the
// network file and every file that must follow its numbering together or not at all, so the files
// on disk pair with the network file on disk; only in memory, after a save that renumbered the
// network and then failed or was declined, do the elements' ids run ahead of the files.
//
// A file is known by its places (the positions that hold an element's values, each with the
// element's id now, -1 for one deleted since) and its extent (how many positions it was written
// for: a network file's largest id + 1, varcov.dat's sensor count). A position below the extent
// that no place names holds the values of no element: the network file gave no element its id
// (ids 0, 1, 2, 5, 9 leave positions 3 and 4 to nobody). The storage follows the number of
// elements, never the size of their ids: a dense list of positions is only ever made as long as
// a file's own values reach (PositionsUpTo).
class CFiledPositions {
 public:
  struct Place {
    int position = 0;
    int id = -1;  // the element's id now; -1: it went
    bool operator==(const Place&) const = default;
  };

  // The files beside a network just read pair positions with the ids the network file gave: the
  // sensor flows, the speeds and the lane-group flows every element of a non-negative id, as far
  // as the largest; varcov.dat, whose sensor variances are as many as the network's sensors (the
  // OD pairs' follow them), the sensors whose id is below that count.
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

  // The positions come from a network file read or saved (not a network never saved).
  bool Known() const { return known_; }
  // The places of the file, by position ascending.
  const std::vector<Place>& Places(PositionalInput input) const { return filed_[Index(input)].places; }
  // How many positions the file was written for (0: none, or nothing was read).
  std::size_t Extent(PositionalInput input) const { return filed_[Index(input)].extent; }
  // Position to the id of its element now (-1 for none) for the first min(Extent, `reach`)
  // positions: `reach` is how far the file's values go, so that the list is never longer than
  // the file.
  std::vector<int> PositionsUpTo(PositionalInput input, std::size_t reach) const;
  // The positions below min(Extent, `reach`) that no place names: their values are no element's
  // (those of an element deleted since are a place's). The first `max` of them in ascending order;
  // `total`, when given, receives how many there are.
  std::vector<int> UnclaimedPositions(PositionalInput input, std::size_t reach, std::size_t max = static_cast<std::size_t>(-1),
                                      std::size_t* total = nullptr) const;
  // The elements of a place whose position is at or past `reach` (a block that holds `reach`
  // values has none of theirs), their ids now, in the order of their positions.
  std::vector<int> IdsAtOrPast(PositionalInput input, std::size_t reach) const;
  // The position in the file of the element of id `id`; -1 when the file has none for it.
  int PositionOf(PositionalInput input, int id) const;
  // Every position of the file pairs with the element of its id, and there are as many elements
  // as positions: the file needs nothing.
  bool IsAligned(PositionalInput input, const CTrafficNetwork& network) const;
  // A run, which gives the element of id p the values at position p, would give an element the
  // values of another one (or of one that went, or of none).
  bool MisleadsRuns(PositionalInput input, const CTrafficNetwork& network) const;
  // The elements the file pairs with: lane groups, else sensors.
  static bool OfLaneGroups(PositionalInput input) { return input == PositionalInput::kLaneGroupFlows; }
  // How many of them the network has now.
  static int ElementCount(PositionalInput input, const CTrafficNetwork& network);

 private:
  struct Filed {
    std::vector<Place> places;
    std::size_t extent = 0;
    bool operator==(const Filed&) const = default;
  };
  static std::size_t Index(PositionalInput input) { return static_cast<std::size_t>(input); }
  // The place at `position`; nullptr when no place names it.
  const Place* At(PositionalInput input, int position) const;
  std::array<Filed, 4> filed_;
  bool known_ = false;
};

}  // namespace session
