#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dtainput/IdNames.h"
#include "network/NetworkElementObserver.h"
#include "platform/FileStamp.h"
#include "session/ProjectFiles.h"
#include "session/SensorInputFiles.h"

class CDtaParams;
class CTrafficNetwork;
namespace platform {
class TextFileWriter;
}

// The run inputs beside a network that name its elements by id, and what a save that numbers the
// elements anew does to them: it writes each name under the id its element gets, in the same
// commit as the network file, so that a run after the save reads what a run before it read.
namespace session {

enum class IdNamedInput {
  kDemand,       // demand.dat: the zones of its OD pairs
  kTruckDemand,  // truck_demand.dat: likewise
  kTravellers,   // socioeco.dat: the zones of its traveller classes
  kLinkTimes,    // the run parameters' HistTTFile (linktime.dat): the link of each row
  kIncidents,    // the run parameters' IncidentFile (incident.dat): the segment of each incident
};
inline constexpr std::array<IdNamedInput, 5> kIdNamedInputs{IdNamedInput::kDemand, IdNamedInput::kTruckDemand,
                                                            IdNamedInput::kTravellers, IdNamedInput::kLinkTimes,
                                                            IdNamedInput::kIncidents};

// Where the run parameters put the file, the kind of element it names, and the file as its owner
// knows it.
std::string InputPathOf(const CDtaParams& params, IdNamedInput input);
ENetworkElementKind KindNamedBy(IdNamedInput input);
ProjectFile ProjectFileOf(IdNamedInput input);

// The kinds of element the files name by id, and the place of each in the arrays below.
inline constexpr std::array<ENetworkElementKind, 3> kIdNamedKinds{ENetworkElementKind::kZone, ENetworkElementKind::kLink,
                                                                  ENetworkElementKind::kSegment};
std::size_t IdNamedKindIndex(ENetworkElementKind kind);

// What the ids the files name zones, links and segments by will name once a save has numbered the
// elements 0, 1, 2 ... in list order, as it does: worked out on the network before the save
// renumbers it (a run input names an element by its id, or by the id the network file wrote for it:
// CTrafficNetwork::IdOfWritten), and kept while the save goes on. Storage follows the number of
// elements of the kinds whose ids change, never the size of the ids.
class CSavedIds {
 public:
  static CSavedIds Of(const CTrafficNetwork& network);

  // Whether the save gives an element of the kind another id than a file may name it by.
  bool Changes(ENetworkElementKind kind) const;
  // The id the save gives the element a file names by `named`; -1 when it names none.
  int SavedIdOf(ENetworkElementKind kind, int named) const;
  // How many elements of the kind the save numbers (their ids are 0 to the count - 1).
  int Count(ENetworkElementKind kind) const;

 private:
  struct Kind {
    bool changes = false;
    int count = 0;
    std::unordered_map<int, int> written;  // an id as the network file wrote it -> the element's id
    std::unordered_map<int, int> saved;    // an element's id -> the id the save gives it
  };
  std::array<Kind, 3> kinds_;
};

// What a save does to the files naming elements by id.
struct CIdNamedSave {
  struct File {
    IdNamedInput input = IdNamedInput::kDemand;
    std::string path;
    platform::FileStamp from;  // stamped before the plan read it
    // The file with every name that changes written as the id it becomes.
    std::function<void(platform::TextFileWriter&)> write;
  };
  std::vector<File> files;
  // Per kind (zones, links, segments): each id the files name that changes, with the id it
  // becomes. An id that names no element and would name one after the save (a zone deleted since
  // the file was written) becomes one below every id the files name, which names none.
  std::array<CIdRenaming, 3> renamings;
  // Those ids that named no element, per kind, with what they became (told once the save is done).
  std::array<std::vector<std::pair<int, int>>, 3> unnamed;
  // Files that would have to change and cannot (not read whole, not as the runs read them, no
  // write permission): while there is one, the save writes nothing.
  std::vector<CInputFileProblem> cannotFollow;
};

// The files of `params`' input folder that name elements by id (those that exist), each read now,
// with what the save's numbering (`saved`) makes of them: the files whose names change, and how.
// `stamps` holds the stamps taken before the plan read the files (a file not among them is stamped
// as it is read). Nothing is read for a kind whose ids the save does not change.
CIdNamedSave PlanIdNamedSave(const CDtaParams& params, const CSavedIds& saved,
                             const std::vector<std::pair<std::string, platform::FileStamp>>& stamps);

// After a save renumbered the network and wrote none of the files of `plan`: the network goes on
// naming each element by the ids the files still hold (CTrafficNetwork::NoteIdAsWritten), so that a
// run reads them as it did before the save.
void KeepIdsAsFiled(CTrafficNetwork& network, const CIdNamedSave& plan);

// Why a save wrote nothing (GBK): the files that name renumbered elements by id and cannot follow.
std::string IdNamedCannotFollowText(const std::vector<CInputFileProblem>& files);
// What the user is told of the ids that named no element and now name none under another id (GBK,
// one line per kind); empty when there were none.
std::string UnnamedIdsText(const CIdNamedSave& plan);
// What the save does to the file (GBK), for a question that names it.
std::string IdNamedChangeText(IdNamedInput input, bool leftBehind);
// The elements the file names (UTF-8): "小区", "节点连接", "节段".
const char* NamedKindText(IdNamedInput input);

}  // namespace session
