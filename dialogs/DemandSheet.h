#pragma once

#include <string>
#include <vector>

#include "dialogs/DlgDemand.h"
#include "dialogs/PropertySheet.h"

class COdDemand;

// "需求数据": the total demand page and the truck page on the run's demand store. After OK the
// owner asks the sheet to write the pages' files.
class CDemandSheet : public CPropertySheet {
  Q_OBJECT
 public:
  explicit CDemandSheet(COdDemand* demand, QWidget* parent = nullptr);
  ~CDemandSheet() override { ReleasePages(); }

  CDlgDemand& TotalPage() { return total_; }
  CDlgDemand& TruckPage() { return truck_; }

  // Writes the total page's file, then the truck page's (which lists the pairs the total one
  // wrote). A page that could not write its file is named in one message with the reason. True
  // when every page with a file wrote it.
  bool SaveDemandFiles();
  // The names of the files the last SaveDemandFiles wrote ("demand.dat", "truck_demand.dat").
  const std::vector<std::string>& GetWrittenFiles() const { return written_; }

 private:
  CDlgDemand total_{0};
  std::vector<std::string> written_;
  CDlgDemand truck_{1};
};
