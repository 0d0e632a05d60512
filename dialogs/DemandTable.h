#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "core/SparseMatrix.h"
#include "dialogs/DemandDlgTarget.h"
#include "netfiles/ReadResult.h"

// What the demand editor edits of one demand file: an OD matrix per start time, each with its own
// scaling factor. Entry (origin, destination) of a matrix is the demand of the interval that
// begins at its start time. Start times are `GetDay()` (the midnight of the day the table was
// made) plus the seconds the file gives, so a time of a day or more stays apart from the clock
// times of the first day and reaches the file as it was read.
//
// Kind 0 is the total demand (demand.dat), 1 the truck share (truck_demand.dat), 2 the HOV share,
// which has no file.
class CDemandTable final : public IDemandDlgTarget {
 public:
  // Zone ids run from 0 to this (the network's id pool for zones).
  static constexpr long kMaxZoneId = 99999;

  enum class LoadState {
    NotRun,  // nothing was read: the table is not the file's
    Loaded,  // the file was read whole, or there is none
    Failed,  // the file could not be read whole: the table holds part of it
  };

  explicit CDemandTable(int kind);
  // An empty table of the kind whose start times count from `day`.
  CDemandTable(int kind, const CSimTime& day) : kind_(kind), day_(day) {}

  int GetKind() const { return kind_; }
  // The midnight start times count from.
  const CSimTime& GetDay() const { return day_; }
  // The start time `seconds` after GetDay(), and back.
  CSimTime StartAt(long seconds) const { return CSimTime(day_.value + seconds); }
  long SecondsOf(const CSimTime& start) const { return static_cast<long>(start.value - day_.value); }
  // The file name of the kind ("demand.dat", "truck_demand.dat"); empty for kind 2.
  const char* GetFileName() const;

  // IDemandDlgTarget. A factor or a cell creates the matrix of its start time (0 x 0, no entries)
  // when there is none.
  // An origin or destination outside 0..kMaxZoneId is not stored: it marks the load as failed.
  void SetScaleFactor(const CSimTime& start, double factor) override;
  void SetMatrixCell(const CSimTime& start, long origin, long destination, double value) override;
  // A cell read from the file: besides the ids, a demand that a run's reader would not take (not
  // finite, negative, or above the ceiling of one OD cell, as written or scaled by its block's
  // factor) is not stored either; the problem names the file's line and the numbers as written.
  void ReadMatrixCell(const CSimTime& start, const CDemandDlgCell& cell) override;

  // The largest demand a cell may be given when its block is written with the factor `scale`
  // (the matrix's times the total): what a run's reader takes, and never above the ceiling of an
  // OD cell itself.
  static double MaxCellValue(double scale);

  // Reads the file at `path` into the table (what it holds already stays, cells of the same start
  // time and pair are replaced). A file that does not exist gives nothing and counts as loaded;
  // a grammar or lexical error, a file that exists but cannot be opened, or an id out of range
  // leaves what was read before it and marks the load as failed. Problems are written to stderr
  // and returned.
  CReadResult Load(const std::string& path);
  LoadState GetLoadState() const { return loadState_; }

  // Thrown out of Load (and out of the reader's calls) once the flag given here is set: the
  // table then holds part of the file and its load state says nothing about it. Null: never.
  struct Cancelled {};
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

  // Reads the first block of the file at `path` into the table, quietly, for showing it while the
  // whole file is read elsewhere; the load state stays as it was, so the table never counts as the
  // file's. A first block of more than `maxCells` cells gives nothing; a block that does not read
  // whole gives what was read of it. For an empty table: the number of blocks read (0 or 1).
  int ReadFirstBlock(const std::string& path, std::size_t maxCells);
  // How many parts the last load read at once: 1 when it read the file in one piece.
  int GetLoadPartCount() const { return loadParts_; }

  // Matrices and factors as the editor changes them.
  std::map<CSimTime, CSparseMatrix>& Matrices() {
    lastMatrix_ = nullptr;  // the editor may remove the matrix the last cell went to
    return matrices_;
  }
  const std::map<CSimTime, CSparseMatrix>& Matrices() const { return matrices_; }
  std::map<CSimTime, float>& ScaleFactors() { return scaleFactors_; }
  const std::map<CSimTime, float>& ScaleFactors() const { return scaleFactors_; }

 private:
  CSparseMatrix& MatrixAt(const CSimTime& start);
  void ThrowWhenCancelled() const {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) throw Cancelled{};
  }
  // Reads a large file in parts at once into the table; false (the table unchanged) for a small
  // file, one that cannot be read, or when a part meets any problem.
  bool LoadInParts(const std::string& path);

  int kind_;
  CSimTime day_;
  std::map<CSimTime, CSparseMatrix> matrices_;
  std::map<CSimTime, float> scaleFactors_;
  LoadState loadState_ = LoadState::NotRun;
  int loadParts_ = 1;
  std::vector<CReadProblem> cellProblems_;  // cells refused by the current load
  double readFactor_ = 1.0;                  // of the block being read
  const std::atomic<bool>* cancel_ = nullptr;
  std::size_t cellsSinceCheck_ = 0;
  // The matrix the last cell went to: a file gives the cells of one block in a row.
  CSimTime lastStart_;
  CSparseMatrix* lastMatrix_ = nullptr;
};
