#pragma once

// What the signal-phase dialog reports to the view that opened it. The network view implements
// it and hands itself to the dialog; the dialog keeps only the plan start times and the grid
// cells, and the owner loads and stores the plans in answer to these reports.
class ISignalPhaseOwner {
 public:
  // What happened in the dialog (the codes of the property-dialog report: 0 cancel, 1 OK,
  // 2 another plan shown, 3 apply).
  enum class Report { Cancel = 0, Ok = 1, PlanChanged = 2, Apply = 3 };

  virtual ~ISignalPhaseOwner() = default;

  // OK and Cancel leave closing the dialog to the owner (CDlgSignalPhase::DestroyWindow, which
  // may be called from here). PlanChanged asks for the selected plan to be shown, Apply for the
  // grid to be stored as it; with no plan selected there is nothing to show or store.
  virtual void OnPhaseDialogDone(Report report) = 0;
  // The phase whose movements the user now edits: the grid column the user moved to, 1 to 16.
  virtual void OnSelectIndex(int phase) = 0;
};
