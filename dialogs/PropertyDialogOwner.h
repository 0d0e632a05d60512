#pragma once

// What the element property dialogs report to the network view that opened them. The view
// implements it and hands itself to each dialog it creates; a dialog without an owner is used
// modally and reports nothing. Every call is synchronous: the owner has handled the report when
// the call returns, and it may close the reporting dialog from inside it (a modeless dialog through
// CElementDialog::DestroyWindow, which deletes it later, never inside the dialog's own call).
class IPropertyDialogOwner {
 public:
  // Which dialog reports OnPropertyDialogDone.
  enum Dialog : int { kNodeDialog = 0, kSegmentDialog = 1, kSignalPhaseDialog = 2 };
  // What it reports.
  enum Result : int { kCancel = 0, kOk = 1, kPlanChanged = 2, kApply = 3 };

  virtual ~IPropertyDialogOwner() = default;

  // A modeless dialog ended (kCancel, kOk) or asks the owner to act (kPlanChanged, kApply). After
  // kOk the owner runs the dialog's store step on its element.
  virtual void OnPropertyDialogDone(int result, int dialog) = 0;
  // A lane dialog chose the lane at this index of the selected segment.
  virtual void OnSelectLane(int laneIndex) = 0;
  // The lane-group dialog: without `apply`, make the lane group at `laneGroupIndex` (0-based, always
  // one of the segment's) current and fill the dialog's lane lists for it
  // (CDlgLaneGroup::FillLaneLists); with `apply`, apply the dialog's lists to the current lane group
  // (CDlgLaneGroup::ApplyLaneLists) and mark the document modified.
  virtual void OnLaneGroupDialog(int laneGroupIndex, bool apply) = 0;
  // A phase grid's current column (the phase number) changed.
  virtual void OnSelectIndex(int index) = 0;
};
