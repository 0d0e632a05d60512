#pragma once

#include <ctime>
#include <deque>
#include <memory>
#include <vector>

#include "core/MathVector.h"
#include "core/TimeInterval.h"

class CLinkTimeTable;

// How the prediction recomputes the link travel times that routing uses (the updated kind of the
// link travel-time table) over a window between two simulations of it.
class CUpdateStrategy {
 public:
  explicit CUpdateStrategy(CLinkTimeTable* table) : table_(table) {}
  virtual ~CUpdateStrategy() = default;
  CUpdateStrategy(const CUpdateStrategy&) = delete;
  CUpdateStrategy& operator=(const CUpdateStrategy&) = delete;

  virtual void Apply() = 0;
  virtual void SetWindow(std::time_t start, std::time_t end) = 0;

 protected:
  CLinkTimeTable* table_ = nullptr;
};

// The updated times become the times collected from the last simulation.
class CDirectUpdateStrategy : public CUpdateStrategy {
 public:
  using CUpdateStrategy::CUpdateStrategy;
  void Apply() override;
  void SetWindow(std::time_t start, std::time_t end) override {
    start_ = start;
    end_ = end;
  }

 private:
  std::time_t start_ = 0;
  std::time_t end_ = 0;
};

// A secant step from the recent simulations: it keeps the travel-time vectors of the window that
// went into the latest simulations (input samples) and those that came out (output samples), at
// most 9 each, and fits the newest output from the differences between the newest samples and the
// older ones (augmented least squares), moving the newest input by the fitted step.
//
// Samples are the window's values in the order CLinkTimeTable::ExtractWindow gives them. A pair
// of older samples that equals the newest one gives no direction and is left out of the fit; with
// no direction left, or with fewer than two samples of each kind, the collected times are copied as
// the direct strategy does.
class CHistoryUpdateStrategy : public CUpdateStrategy {
 public:
  static constexpr int kCapacity = 10;
  static constexpr double kAugmentation = 1e-8;

  using CUpdateStrategy::CUpdateStrategy;
  void Apply() override;
  void SetWindow(std::time_t start, std::time_t end) override {
    start_ = start;
    end_ = end;
  }
  void AddInputSample(const std::vector<double>& x);
  void AddOutputSample(const std::vector<double>& y);

  const std::deque<CMathVector>& GetInputs() const { return inputs_; }
  const std::deque<CMathVector>& GetOutputs() const { return outputs_; }
  // The fitted times of the last Apply that fitted (empty when it copied).
  const std::vector<double>& GetLastFit() const { return lastFit_; }

 private:
  static void Append(std::deque<CMathVector>& history, const std::vector<double>& sample);
  void CopyDirect();

  std::deque<CMathVector> inputs_;
  std::deque<CMathVector> outputs_;
  std::time_t start_ = 0;
  std::time_t end_ = 0;
  std::vector<double> lastFit_;
};

// Holds the strategy of the running prediction window and switches between the two.
class CUpdateStrategySelector {
 public:
  enum : int { kDirect = 0, kHistory = 2 };

  CUpdateStrategySelector() = default;
  explicit CUpdateStrategySelector(CLinkTimeTable* table) : table_(table) {}
  virtual ~CUpdateStrategySelector() = default;
  CUpdateStrategySelector(const CUpdateStrategySelector&) = delete;
  CUpdateStrategySelector& operator=(const CUpdateStrategySelector&) = delete;

  void SetLinkTimeTable(CLinkTimeTable* table) { table_ = table; }
  // A new strategy of the kind (the history one starts with empty histories).
  void UseDirect();
  void UseHistory();
  void SetWindow(const CTimeInterval& window);
  void Apply();
  // Only the history strategy keeps samples.
  void AddInputSample(const std::vector<double>& x);
  void AddOutputSample(const std::vector<double>& y);

  int GetMode() const { return mode_; }
  CUpdateStrategy* GetStrategy() const { return strategy_.get(); }

 private:
  CHistoryUpdateStrategy* History() const;

  CLinkTimeTable* table_ = nullptr;
  std::unique_ptr<CUpdateStrategy> strategy_;
  int mode_ = kDirect;
};
