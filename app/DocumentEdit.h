#pragma once

#include <cstdint>

class CZKTDoc;

// The one way the window changes the network, the run inputs or anything else the document keeps:
// every tool's click, every dialog's OK or Apply and every command makes its change while one of
// these lives, and nothing else ends the animation or marks the document modified.
//
//   CDocumentEdit edit(*Doc);   // the animation's thread has stopped (false while a task runs)
//   if (!edit) return;
//   ... the change, through the network's operations ...
//   // leaving: compares, then ends the animation and marks the document, or lets it go on
//
// Made, it passes the document's gate: false (nothing may change) while a task's course is under
// way; otherwise the animation's thread has stopped (its simulation reads the network) and a toll
// replay's clock stands still. Left (or at Commit), it looks at what changed: the network's
// revision, which every named operation of the network moves (a field written in place is told
// with CTrafficNetwork::ElementEdited), and whatever the caller noted with Changed (values the
// network does not hold: typed observations, files written). Nothing changed (a cancel, an OK on
// the values shown, a click that hit nothing): what it stopped goes on as it was, and the title
// stays clean. A change: what the kind says, below. An edit made inside another (a save inside
// the run-parameter command) does its own part at once; the outer one only adds what is left.
class CDocumentEdit {
 public:
  enum class Kind {
    // The network and what the document's save writes with it (the PCE table, typed
    // observations): the simulation cannot follow a change, so the animation (or replay) ends,
    // says so, and its simulation is released; the document is marked modified.
    kNetwork,
    // Splitting and merging segments: the simulation, while there is one, makes the change itself
    // and follows it, so the animation goes on; the document is marked modified.
    kFollowed,
    // The runs' input files, written at once (dtaParam.dat, the demand files), noted with Changed:
    // the animation ends as for kNetwork; the document has nothing unsaved.
    kRunInputs,
    // What leaves the network as the simulation reads it (an export, a GIS background, the
    // display preferences) and the simulation's own incidents: the animation only waits for it.
    kLook,
    // Commands on the whole network (open, new, import, save) and the tasks, which build a set of
    // their own: the simulation goes as the edit is made, whatever follows; the document is
    // marked modified only when Changed says so (an import), open and save clear the mark.
    kWhole,
  };

  explicit CDocumentEdit(CZKTDoc& doc, Kind kind = Kind::kNetwork);
  ~CDocumentEdit();
  CDocumentEdit(const CDocumentEdit&) = delete;
  CDocumentEdit& operator=(const CDocumentEdit&) = delete;

  // False when the gate refused (a task's course is under way): the caller changes nothing.
  explicit operator bool() const { return open_; }
  // A change the network's revision does not show.
  void Changed() { changed_ = true; }
  // Whether anything has changed so far.
  bool HasChanged() const;
  // Does now what leaving would do for the changes so far (the log tells of the ended animation
  // before what the command goes on to say); later changes are not looked at.
  void Commit();
  // A task that only read and asked under a kLook edit starts its run: from here the edit is
  // kWhole, and the animation or the replay it held goes now, with its simulation.
  void StartRun();
  // The caller is about to make a change that ends the animation and moves where segments begin
  // or end (a node moved, the edges' ends corrected): it ends now, before the change, so that the
  // pieces its incidents split off have rejoined and the change is made on the user's segments,
  // as it would be without an animation (made on a piece and the segment before it, it would
  // shape each on its own). Nothing for an edit of a kind that does not end the animation.
  void EndAnimationBeforeChange();

 private:
  CZKTDoc& doc_;
  Kind kind_;
  bool open_ = false;
  bool committed_ = false;
  bool changed_ = false;
  bool ended_ = false;  // the animation and the replay were ended: nothing to go on with
  std::uint64_t revision_ = 0;
  bool wasAnimating_ = false;
  bool wasReplaying_ = false;
};
