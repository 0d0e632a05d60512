#pragma once

#include <array>
#include <string>
#include <vector>

#include "dtainput/ObservationFile.h"
#include "session/FiledPositions.h"
#include "session/ObservationTables.h"

class CDtaParams;
class CTrafficNetwork;

namespace session {

// A positional input a save could not write as it was to, and why (GBK: a sentence that names the
// file, then on a line of its own what the user can do about it where there is something).
struct CInputFileProblem {
  std::string file;
  std::string text;
  // The typed values stay out of the file because it belongs to another network.
  bool foreign = false;
};

// What a save does to the positional inputs, worked out before anything is written, for the ids
// the save gives the elements (their list order: CFiledPositions::AfterSaveNumbering).
struct CPositionalSave {
  // A file whose bytes the save changes, and every byte it is to hold.
  struct File {
    PositionalInput input = PositionalInput::kSensorFlows;
    std::string path;
    std::string bytes;
    // Its values move with their elements (otherwise only typed values go in). Every file of the
    // plan is written together with the network file, or none is.
    bool follows = false;
    bool typed = false;  // values typed for it go in
  };
  std::vector<File> files;
  // The files that cannot follow the save's numbering: while there is one, the save writes nothing.
  std::vector<CInputFileProblem> cannotFollow;
  // Typed values that do not go into their file (it cannot take them, or it is another network's):
  // they stay typed.
  std::vector<CInputFileProblem> typedKept;
  // A file that follows and holds values at positions no element takes (below its extent, where
  // the network file gave no element the id: CFiledPositions::UnclaimedPositions): the save drops
  // them, which the user is asked about first. The first positions, and how many in all.
  struct Unclaimed {
    PositionalInput input = PositionalInput::kSensorFlows;
    std::string path;
    std::vector<int> positions;
    std::size_t total = 0;
  };
  std::vector<Unclaimed> unclaimed;
  // The inputs that pair every element with its position once the save is done.
  std::array<bool, 4> settled{};
  // The inputs whose files hold the values typed for them once the save is done.
  std::array<bool, 4> typedTaken{};
};

// A save of the network into the folder whose positional inputs it was read with (its own file, or
// another name whose run inputs are the same files): each file of `params`' input folder whose
// elements were added, deleted or renumbered since it was written (`filed`), and the flows and
// speeds values were typed for (`typed`), is made anew from the file as it is on disk, read whole,
// changing only what the change implies: values move with their elements (a position number
// written as the old position becomes the new one), a deleted element's values go, a value typed
// replaces exactly that sensor's value of that interval (a block or a triple is added where the
// file has none); an element without values stays without, and every other byte stays as written.
// A sensor added gets the variance 1 in "varcov.dat", before the OD pairs' (the one a set-up
// without the file gives every sensor). Every other file, and a file of another network
// (CFiledPositions::IsForeign), is not touched.
//
// Values at positions no element takes (the network file gave no element their ids) go with the
// move, and are named in `unclaimed`: the save asks before it writes.
//
// A file that must follow but cannot be read whole, holds values past the elements it was
// written for, would need a value for an element that has none, or (varcov.dat) holds what is not
// a number or more numbers than its sensors' and OD pairs' (`outOfShape`), cannot follow: it is
// named with its line. Typed values that a file cannot take are
// kept; the file still follows.
// A file that must follow but has no write permission cannot follow either; one that would only take
// typed values keeps them typed. `foreign` marks the inputs (by PositionalInput) that belong to
// another network: they are not touched, and typed values for them stay typed. So are those
// `unpaired` marks, whose files do not pair with the network file at all (an interrupted save left
// them so): typed values for them stay typed, with UnpairedInputText. Typed values for those
// `outOfShape` marks (WhyOutOfShape: a value past the last element) stay typed too, with
// UnpairedInputText; such a file that must follow cannot, as above.
CPositionalSave PlanPositionalSave(const CDtaParams& params, const CTrafficNetwork& network,
                                   const CFiledPositions& filed, const CObservationTables& typed,
                                   const std::array<bool, 4>& foreign = {}, const std::array<bool, 4>& unpaired = {},
                                   const std::array<bool, 4>& outOfShape = {});

// A save into another folder: the typed flows and speeds go into the observation files a run of
// the saved file reads (`target`'s), each made from the network's own file (`source`'s, as
// PlanPositionalSave would make it; nothing there changes), or from nothing when there is none.
// Nothing else is written there.
CPositionalSave PlanTypedCarry(const CDtaParams& source, const CDtaParams& target, const CTrafficNetwork& network,
                               const CFiledPositions& filed, const CObservationTables& typed);

// Once every file of the plan is written together with the network file, and the network is
// numbered as the plan foresaw (`filed` and `typed` followed it): the settled inputs pair with
// their elements, and the typed values written go from `typed`. Returns the typed values kept, and
// why.
std::vector<CInputFileProblem> FinishPositionalSave(const CPositionalSave& save, const CTrafficNetwork& network,
                                                    CFiledPositions& filed, CObservationTables& typed);

// The typed flows or speeds that stay out of `path`, a file of another network (CFiledPositions::
// NoteForeign), as the user is told of them.
CInputFileProblem ForeignInputProblem(const std::string& path);

// The positional inputs of `params`' folder that exist and that a run would read for elements
// they do not belong to (the network's ids ran ahead of them: a save that renumbered failed or was
// declined; an interrupted save left them not pairing with the network file, `unpaired`; or their
// shape does not fit the network, `outOfShape`: why, GBK, empty where it fits), each with a
// sentence saying so (GBK).
std::vector<CInputFileProblem> MisalignedInputs(const CDtaParams& params, const CTrafficNetwork& network,
                                                const CFiledPositions& filed, const std::array<bool, 4>& foreign = {},
                                                const std::array<bool, 4>& unpaired = {},
                                                const std::array<std::string, 4>& outOfShape = {});

// A positional input that does not pair with the network file, as the user reads of it where a
// save leaves it out (GBK): the file named, that its values may not belong to their elements, then
// `then` (UTF-8).
std::string UnpairedInputText(const std::string& path, PositionalInput input, const char* then);

// Whether the file at `path` may not be written.
bool IsWriteProtectedFile(const std::string& path);
// A file a save leaves as it is because it may not be written, as the user reads it (GBK): the
// file named, then `then` (UTF-8).
std::string WriteProtectedText(const std::string& path, const char* then);

// Where the run parameters `params` put the positional input.
std::string InputPathOf(const CDtaParams& params, PositionalInput input);

// What a save writes into the sensor-flow or the speed file for the values `typed` for it, in the
// order it writes them: each value in the block of its OD interval's start, at the position of its
// sensor once the save has numbered the sensors (their list order; a sensor the network does not
// have gets none), as the text the file then holds (a flow as the whole count a run takes from it).
std::vector<CObservationValueText> TypedValueTexts(PositionalInput input, const CObservationTables::Entries& typed,
                                                   const CTrafficNetwork& network);

}  // namespace session
