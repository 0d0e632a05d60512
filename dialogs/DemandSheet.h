#pragma once

#include <functional>

#include "dialogs/DlgDemand.h"
#include "dialogs/PropertySheet.h"
#include "dtainput/DemandFileEdits.h"

class COdDemand;

// "需求数据": the total demand page and the truck page on the run's demand store (which gives the
// run's folders, the OD interval and the network; the sheet changes nothing in it). At OK, before
// the sheet closes, what the pages changed is handed to `saveEdits` (the owner of the files beside
// the network writes it); when it cannot be written the sheet stays open with every cell as typed.
class CDemandSheet : public CPropertySheet {
  Q_OBJECT
 public:
  explicit CDemandSheet(COdDemand* demand, QWidget* parent = nullptr);
  ~CDemandSheet() override { ReleasePages(); }

  CDlgDemand& TotalPage() { return total_; }
  CDlgDemand& TruckPage() { return truck_; }

  // Whether either page changed its file's demand (after OK).
  bool HasEdits() const;
  // Writes what the pages changed, in the file's terms: true when it was written (or there was
  // nothing to write). False: it was not, and the user was told which file stood in the way,
  // where, and what to do. Unset: nothing is written.
  std::function<bool(const CDemandFileEdits& total, const CDemandFileEdits& truck)> saveEdits;

 protected:
  // Nothing changed: nothing is read or written. A page whose file was not read whole writes
  // nothing (what it did not read would be lost): the sheet names the file, its line and why.
  bool OnSheetOk() override;

 private:
  CDlgDemand total_{0};
  CDlgDemand truck_{1};
};
