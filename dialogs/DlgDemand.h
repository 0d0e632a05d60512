#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/SimTime.h"
#include "dialogs/DemandTable.h"
#include "dialogs/PropertySheet.h"
#include "dtainput/DemandFileEdits.h"
#include "netfiles/ReadResult.h"

class CDemandTableRead;
class CGridCtrl;
class COdDemand;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;

// The OD demand editor's page: one demand table (kind 0 total demand.dat, 1 truck
// truck_demand.dat, 2 HOV, no file) as a series of OD matrices, each valid from its start time and
// with its own scaling factor, edited in a grid of origin zones (rows) by destination zones
// (columns). The page reads its file from the run's input folder when it is first shown and keeps
// track of what the user changes from then on (cells, factors, the total factor, blocks added and
// deleted): after the sheet's OK, Edits() says it in the file's terms, for the sheet to write into
// the files the runs read. A page never shown changes nothing.
//
// A large file is read on a worker thread: the page shows its first block at once and lists the
// other start times when the read has ended. Until then the list, the grid and the commands that
// change the table are off, and whatever needs the whole table (a save, OK, a command called
// directly) first waits for the read to end. Destroying the page stops the read.
//
// A demand typed into a cell that a run could not use (no number, negative, above the ceiling of an
// OD cell once scaled by the matrix's factor times the total factor) is refused where it is typed,
// and the cell keeps its value. An emptied cell is no demand: a pair the file lists gets 0 where it
// stands (the files that pair values by position keep it), a pair typed in since the page read the
// file goes again, and a cell that showed nothing stays so.
//
// A run takes the block of each of its OD intervals only (dtainput/RunPeriod.h): the note
// "outsideRun" under the grid says so when the run parameters' period takes none of the page's
// blocks, or a block within the period lies between two interval starts (hidden otherwise); a page
// without a block offers its first one at the run's start, not at 00:00:00.
//
// Controls: total factor 1138 ("总比例系数"), start-time list 1085, the start time shown 1188
// (read-only), its factor 1187, the next new start time 1140, the grid 1139, and the buttons 1254
// "OD流量全置为0", 1117 "添加当前拷贝", 1253 "添加空表", 1118 "删除".
class CDlgDemand : public CPropertyPage {
  Q_OBJECT
 public:
  explicit CDlgDemand(int kind, QWidget* parent = nullptr);
  ~CDlgDemand() override;

  // Set by the owner before the sheet runs; gives the run's folders and OD interval and the
  // network (the number of zones). Not owned.
  COdDemand* m_pDemand = nullptr;

  bool OnInitDialog() override;
  // A cell whose text was refused keeps the page (and the sheet's OK) where it is: the user corrects it.
  bool OnKillActive() override;
  void OnOK() override;

  // The reader's calls (through the page's table).
  void SetMatrixCell(const CSimTime& start, long origin, long destination, double value) {
    WaitForRead();
    table_.SetMatrixCell(start, origin, destination, value);
  }
  void SetScaleFactor(const CSimTime& start, double value) {
    WaitForRead();
    table_.SetScaleFactor(start, value);
  }

  // Files of at least `minBytes` bytes are read on a worker thread (8 MB unless set); `beforeRead`
  // runs on that thread before it reads (tests hold the read with it). Set before the page is
  // first shown.
  void SetBackgroundRead(std::size_t minBytes, std::function<void()> beforeRead = {});
  // Whether the page's file is being read on the worker thread.
  bool IsReading() const { return read_ != nullptr; }
  // Waits for a read on the worker thread to end and takes in what it read. Nothing when none runs.
  void WaitForRead();
  // What the last read of the page's file found (the read on the worker thread included).
  const CReadResult& GetLastRead() const { return lastRead_; }

  // Reads the page's file (InputDirectory\demand.dat or truck_demand.dat) into the table. Nothing
  // without the store, its parameters or an input folder.
  CReadResult LoadDemandFile();
  // What was changed on the page since it showed its file, in the file's terms (after OnOK); empty
  // for a page never shown. Its matrices are the page's own.
  CDemandFileEdits Edits() const;
  // The page's file, or empty when it has none to read.
  std::string DemandFilePath() const;

  int GetKind() const { return table_.GetKind(); }
  // While the page reads, the table holds the first block only.
  const CDemandTable& Table() const { return table_; }
  CGridCtrl& Grid() const { return *grid_; }
  // A start time as the list shows it: hours (past 23 for a time of a later day), minutes and
  // seconds after the table's day.
  QString StartText(const CSimTime& start) const;

  // Members, moved to and from the controls by the exchange.
  std::vector<CSimTime> m_startTimes;  // ascending, line for line with the list
  CSimTime m_tCurrentStart;            // the matrix shown
  float m_fTotalFactor = 1.0f;
  CSimTime m_tNewStart;                // for the next matrix added
  QString m_strCurrentStart;
  float m_fCurrentFactor = 1.0f;

 public slots:
  void OnSelchangeMatrixList();
  void OnAddCopy() { AddMatrix(true); }
  void OnAddEmpty() { AddMatrix(false); }
  void OnDeleteMatrix();
  void OnZeroAllFlows();
  void OnDatetimechangeStartTime();

 protected:
  bool DoDataExchange(bool saveAndValidate) override;

 private:
  // From here on what the user changes is told apart from what the page read.
  void StartTracking();
  // The end of a read on the worker thread, on the GUI thread: the whole table replaces the first
  // block, the list and the grid follow it, and editing comes back on.
  void FinishRead();
  // A file the page could not read whole is not edited here (an OK would lose what was not read):
  // said once, as the page shows, with the line that stopped it and why; runs still read the file.
  void TellUnreadFile();
  // The list, the grid and the commands that change the table, on or off.
  void EnableEditing(bool on);
  void FillStartTimeList();
  void ShowMatrix(const CSimTime& start);
  void ClearGrid();
  void StoreGridToMatrix();
  void AddMatrix(bool copy);
  // The network's zone count, or -1 without a store or a network.
  int ZoneCount() const;
  // The start time after the latest one by the OD interval; the run's start when there is none.
  CSimTime NextStartTime() const;
  // The note of the blocks a run should take and cannot, after every change of the start times.
  void ShowRunPeriodNote();
  // The factor of a start time; 0 is entered for one that has none.
  float FactorOf(const CSimTime& start);
  void SelectLine(int line);
  // The start time, its factor and the next new start time into their controls.
  void ShowCurrent();
  void EnableListButtons(bool copy, bool remove);

  CDemandTable table_;
  // What the page showed of its file, and what the user changed since.
  bool tracking_ = false;
  std::set<CSimTime> readStarts_;
  std::map<CSimTime, float> readFactors_;
  std::set<CSimTime> addedStarts_;    // added by the user (and not deleted since)
  std::set<CSimTime> removedStarts_;  // read, then deleted
  // The cells given another value, with the value each held before (none: not stored).
  std::map<std::tuple<CSimTime, int, int>, std::optional<double>> typedFrom_;
  CReadResult lastRead_;
  bool toldUnread_ = false;
  std::size_t backgroundBytes_;
  std::function<void()> beforeBackgroundRead_;
  std::unique_ptr<CDemandTableRead> read_;  // after the table: stopped before it goes
  QLineEdit* totalFactor_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* currentStart_ = nullptr;
  QLineEdit* currentFactor_ = nullptr;
  QTimeEdit* newStart_ = nullptr;
  CGridCtrl* grid_ = nullptr;
  QPushButton* zeroAll_ = nullptr;
  QPushButton* addEmpty_ = nullptr;
  QPushButton* addCopy_ = nullptr;
  QPushButton* remove_ = nullptr;
  QLabel* outsideRun_ = nullptr;
};
