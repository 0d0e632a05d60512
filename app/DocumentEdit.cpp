#include "app/DocumentEdit.h"

#include <exception>

#include "app/CorvaneApplication.h"
#include "app/ZKTDoc.h"
#include "network/TrafficNetwork.h"

namespace {

using Kind = CDocumentEdit::Kind;

// Whether a move of the network's revision is a change of the kind: the run inputs are files, and
// what only looks at the network, or replaces it whole, counts only what the caller notes.
bool CountsRevision(Kind kind) { return kind == Kind::kNetwork || kind == Kind::kFollowed; }
bool EndsAnimation(Kind kind) { return kind == Kind::kNetwork || kind == Kind::kRunInputs || kind == Kind::kWhole; }
bool MarksDocument(Kind kind) { return kind == Kind::kNetwork || kind == Kind::kFollowed || kind == Kind::kWhole; }

}  // namespace

CDocumentEdit::CDocumentEdit(CZKTDoc& doc, Kind kind) : doc_(doc), kind_(kind) {
  wasAnimating_ = doc_.IsAnimating();
  wasReplaying_ = doc_.Replaying;
  open_ = doc_.PauseForEdit();
  if (!open_) return;
  revision_ = doc_.Network().GetRevision();
  if (kind_ == Kind::kWhole) {
    doc_.ReleaseSimulation();
    ended_ = true;
  }
}

CDocumentEdit::~CDocumentEdit() {
  if (!open_) return;
  // No exception may leave a destructor: what the end of the edit could not do for want of memory
  // (the animation going on, the log's line of its end) is told instead. The document's mark of
  // a change is set before anything that may be refused.
  try {
    Commit();
    if (!ended_) doc_.GoOnAfterEdit(wasAnimating_, wasReplaying_);
  } catch (...) {
    CCorvaneApplication::TellFailure(std::current_exception());
  }
}

bool CDocumentEdit::HasChanged() const {
  return changed_ || (CountsRevision(kind_) && doc_.Network().GetRevision() != revision_);
}

void CDocumentEdit::Commit() {
  if (!open_ || committed_) return;
  committed_ = true;
  if (!HasChanged()) return;
  // The simulation goes before the document is marked (it cannot follow the change), and the mark
  // is set whatever the release met: an edit is never left unmarked.
  std::exception_ptr failed;
  if (EndsAnimation(kind_) && !ended_) {
    try {
      doc_.ReleaseSimulation();
      ended_ = true;
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (MarksDocument(kind_)) doc_.MarkModified(true);
  if (failed) std::rethrow_exception(failed);
}

void CDocumentEdit::StartRun() {
  if (!open_ || kind_ == Kind::kWhole) return;
  kind_ = Kind::kWhole;
  if (!ended_) doc_.ReleaseSimulation();
  ended_ = true;
}

void CDocumentEdit::EndAnimationBeforeChange() {
  if (!open_ || ended_ || !EndsAnimation(kind_)) return;
  doc_.ReleaseSimulation();
  ended_ = true;
}
