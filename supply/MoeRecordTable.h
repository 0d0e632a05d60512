#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/Iterator.h"
#include "supply/ChunkList.h"

// One segment travel time: the segment, its link, the key (the link the traffic heads for, or -1),
// the whole second it was taken and the travel time through the segment in seconds.
struct CTravelRecord {
  int segment = 0;
  int link = 0;
  int key = 0;
  int time = 0;
  double travelTime = 0.0;
};

// The segment travel-time records of a run, closed per collection period, and the period-by-
// segment travel-time table the MOE manager builds from them: per period a row of cells indexed
// by the segment's place in the network's list (CElementSlots; its id once a save numbered the
// segments), each cell an ordered map key -> seconds. The carry-over row keeps the last row of
// the previous build.
class CMoeRecordTable {
 public:
  using Cell = std::map<int, double>;
  using Row = std::vector<Cell>;

  virtual ~CMoeRecordTable() = default;

  void AddRecord(const CTravelRecord& record) { current_.push_back(record); }
  void ClearRecords() {
    current_.clear();
    spare_ = 0;
  }
  void ClosePeriod();
  // Empties the records, the closed periods, every row and the carry-over row.
  void Reset();

  const CChunkList<CTravelRecord>& GetCurrent() const { return current_; }
  const std::vector<CChunkList<CTravelRecord>>& GetClosedPeriods() const { return closed_; }
  // The records of a closed period; null when it does not exist or holds none.
  std::unique_ptr<CIterator<const CTravelRecord>> CreatePeriodIterator(int period) const;

  // Grows or shrinks the table to `periods` rows of `segments` cells (and the carry-over row to
  // `segments` cells); existing cells keep their contents. The `segment` of the calls below is
  // the cell's index, the segment's place.
  void InitTable(int periods, int segments);
  // False (nothing changed) for a period or segment out of range.
  bool SetValue(int segment, int key, int period, double value);
  // `out` = the cell; false with `out` empty when out of range.
  bool GetCell(int segment, int period, Cell& out) const;
  // The carry-over row becomes a copy of the last row (when there is one).
  void CarryLastPeriod();
  // Fills the key of cell (period, segment) from the nearest earlier period (row 0 is never looked
  // at; the carry-over row stands for the period before 1) and the nearest later one, linearly
  // between two; false when neither has the key.
  bool Interpolate(int segment, int key, int period);
  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  const Row& GetCarryRow() const { return carry_; }

 private:
  CChunkPool<CTravelRecord> pool_;
  std::vector<CChunkList<CTravelRecord>> closed_;
  std::vector<Row> rows_;
  Row carry_;
  CChunkList<CTravelRecord> current_{&pool_};
  int spare_ = 0;
};
