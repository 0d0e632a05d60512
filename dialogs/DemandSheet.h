#pragma once

#include <string>
#include <vector>

#include "dialogs/DlgDemand.h"
#include "dialogs/PropertySheet.h"
#include "dtainput/DemandFileEdits.h"

class COdDemand;

// "需求数据": the total demand page and the truck page on the run's demand store (which gives the
// run's folders, the OD interval and the network; the sheet changes nothing in it). After OK the
// owner asks the sheet to write what the pages changed into the files the runs read.
class CDemandSheet : public CPropertySheet {
  Q_OBJECT
 public:
  explicit CDemandSheet(COdDemand* demand, QWidget* parent = nullptr);
  ~CDemandSheet() override { ReleasePages(); }

  CDlgDemand& TotalPage() { return total_; }
  CDlgDemand& TruckPage() { return truck_; }

  // Whether either page changed its file's demand (after OK).
  bool HasEdits() const;
  // Writes what the pages changed into the input folder's files as they are on disk now
  // (SaveDemandEdits): only the values the change implies, every OD pair in its position in every
  // file. Nothing changed: nothing is read or written. Otherwise either every file that changes is
  // written, or none, and one message captioned "提示" says which file stood in the way, where, and
  // what to do. True unless something changed and was not written.
  bool SaveDemandFiles();
  // The files the last SaveDemandFiles wrote (paths), and the OD pairs it appended.
  const std::vector<std::string>& GetWrittenFiles() const { return written_; }
  const std::vector<CDemandFileEdits::Pair>& GetAddedPairs() const { return addedPairs_; }

 private:
  CDlgDemand total_{0};
  std::vector<std::string> written_;
  std::vector<CDemandFileEdits::Pair> addedPairs_;
  CDlgDemand truck_{1};
};
