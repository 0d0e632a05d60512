#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

#include "dialogs/SignalPhaseOwner.h"

class CGridCtrl;
class QComboBox;

// The modeless editor of the timing plans of a signal ("相位参数设置"): the start times of its plans
// in a sorted drop-down list (1119, "%H:%M:%S") with "添加" (1117) and "删除" (1118), and the timing
// values of up to 16 phases of the plan shown in a grid (1109): row 0 the phase headings "相位1" ..
// "相位16", column 0 the six value headings, rows 1 to 6 and columns 1 to 16 the values. The owner
// (the network view) fills and reads the grid through the cell operations and hears about every
// change through ISignalPhaseOwner; without an owner OK and Cancel simply end the dialog.
//
// Start times are seconds since midnight. Each list entry carries its own start, so what the
// owner gets back is exactly what it gave or the user added.
//
// OK is Apply and then the end of the edit: the owner stores what the grid shows before it closes
// the dialog. A cell entry that is no time is refused with the standard message and the cell keeps
// its value; OK and Apply then leave the dialog as it is.
class CDlgSignalPhase : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPhaseCount = 16;
  static constexpr int kValueRows = 6;
  // The longest time a value cell takes, in seconds; the user's entries are whole seconds from 0
  // up to it, and anything else is refused where it is typed.
  static constexpr int kMaxPhaseSeconds = 3600;

  explicit CDlgSignalPhase(ISignalPhaseOwner* owner, QWidget* parent = nullptr);

  // Sets up the list and the grid and puts the dialog at the bottom right of the screen; the
  // caller then sets the plan kind and the start times and shows it. Gives true.
  bool Create();
  // Hides the dialog and deletes it once control is back in the event loop, so an owner may call
  // it from inside a report.
  void DestroyWindow();

  // 0 the node's signal, 1 the control device's plan; set and read by the owner only.
  int m_nPlanKind = 0;

  // Replaces the start times (kept in the given order) and selects the earliest.
  void SetPlanStartTimes(const std::vector<int>& starts);
  // The start times in the order they were given or added.
  void GetPlanStartTimes(std::vector<int>& starts) const;
  // The start of the selected plan; none when no plan is selected (so that nothing is stored as
  // a plan at midnight).
  std::optional<int> GetSelectedPlanStart() const;

  // The value cells of phase `column` (1 to 16), `row` 1 to 6; other cells give the empty text and
  // take nothing.
  QString GetCellText(int column, int row) const;
  void SetCellText(int column, int row, const QString& text);
  // Empties every value cell and goes back to phase 1 (reported to the owner).
  void ClearGrid();

  const CGridCtrl& Grid() const { return *grid_; }

  void accept() override;
  void reject() override;

 public slots:
  void OnApplyButton();
  void OnAddPlan();
  void OnDeletePlan();
  void OnSelchangePlanStart();
  void OnOK();
  void OnCancel();

 private:
  void OnInitDialog();
  void SetUpGrid();
  // Phase 1 becomes the current one: the focus cell (1, 1) and the owner told.
  void SelectFirstPhase();
  void OnGridColumnChanged(int column);
  // The entry for `start` at its place in the sorted list; gives its index.
  int AddListEntry(int start);
  void Report(ISignalPhaseOwner::Report report);

  ISignalPhaseOwner* owner_;
  std::vector<int> planStarts_;
  QComboBox* plans_ = nullptr;
  CGridCtrl* grid_ = nullptr;
};
