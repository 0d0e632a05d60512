#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomStream.h"
#include "netfiles/ReadResult.h"
#include "paths/PathRecord.h"

class CPathTable;

// What the behaviour model knows of the traveller (a vehicle packet) it decides for.
struct CTripContext {
  std::int32_t TravellerAttr3 = 0;  // 0, 1, 2 select a travel-time coefficient
  std::int32_t TravellerAttr1 = 0;  // 0, 1 select a constant
  std::int32_t TravellerAttr2 = 0;  // 0, 1, 2, 5 select a constant
  std::uint32_t ReferenceTime = 0;  // s: the expected arrival, reference of the early and late terms
  // s: the window's start minus the departure time. Negative for a packet that has not departed
  // yet: the model takes that as 0.
  std::int32_t ElapsedTime = 0;
  std::int32_t CurrentPathIndex = 0;  // of the current path in its first link's set, from 0
  std::int32_t CurrentFirstLink = -1;
  std::int32_t DestinationNode = -1;  // not read by the model
};

// The result of ComputeUtilities: keep the path, take the outside alternative, change the path
// (its first link and path number from 1), the departure window, or both.
struct CTravelDecision {
  bool OutsideChosen = false;
  int FirstLink = -1;
  int PathNumber = 0;
  std::int16_t DepartureShift = 0;  // -1 a window earlier, 0 unchanged, +1 a window later

  bool operator==(const CTravelDecision&) const = default;
};

// The traveller's route choice: a plain logit for a new packet's first path, the en-route switch
// at a node, and the behavioural choice between keeping habits and reconsidering route, departure
// window or both (a nested logit whose utilities are linear in the parameters of the behaviour-
// parameter file). Every exponential is the fast one (FastExp); each choice takes one uniform draw
// of the model's own stream.
class CBehaviorModel {
 public:
  // Parameters the model reads, by position.
  static constexpr int kParameterCount = 19;
  static constexpr double kNestScale = 0.1;

  CBehaviorModel();
  virtual ~CBehaviorModel();

  // Replaces the parameter vector by the values of the behaviour-parameter file (problems in the
  // result and on stderr). A file with fewer than 19 values is reported once; the values it lacks
  // count as 0.
  CReadResult ReadParams(const std::string& path);
  const std::vector<double>& GetParams() const { return params_; }
  void SetParams(std::vector<double> params) { params_ = std::move(params); }
  // Parameter i, 0 where the vector has none.
  double Param(int i) const { return i >= 0 && i < static_cast<int>(params_.size()) ? params_[static_cast<std::size_t>(i)] : 0.0; }

  void SetPathTable(CPathTable* table) { pathTable_ = table; }
  CPathTable* GetPathTable() const { return pathTable_; }
  void SetCoefficients(const double& beta1, const double& beta2, const double& beta3);
  void GetCoefficients(double& beta1, double& beta2, double& beta3) const;
  // The stream of the draws, seeded from the clock; seed it for runs that must repeat.
  CRandomStream& GetRandomStream() { return stream_; }

  // The first path of a new packet: logit over Beta1 * (Beta2 * road-class-2 length + travel time)
  // + commonality; (first link, path index + 1) of the candidate drawn, (-1, 0) for none.
  CRouteChoice ComputePathShares(const CTripContext& context, const std::vector<CPathCandidate>& candidates);
  // Stay on the current path (first link, path index) or switch to another candidate: (-1, 0) means
  // stay, as does a current path missing from the list (without a draw).
  CRouteChoice ComputeLogitChoice(const CTripContext& context, std::pair<int, int> current,
                                  const std::vector<CPathCandidate>& candidates);
  // The behavioural decision. `windows` holds one candidate list per departure window (window 1
  // the current one, window w departing w - 1 windows after it); every list holds the same
  // candidates. The habitual decision (current path, no shift) when the current path is missing
  // from any window, without a draw.
  CTravelDecision ComputeUtilities(const CTripContext& context, std::pair<int, int> current, double outsideTime,
                                   const std::vector<std::vector<CPathCandidate>>& windows);

 protected:
  // The next uniform draw in (0, 1].
  virtual double DrawUniform() { return stream_.Uniform(); }

 private:
  struct CTerms;
  CTerms TermsOf(const CTripContext& context) const;
  double PathTerms(const CPathCandidate& c) const;

  std::vector<double> params_;
  CRandomStream stream_;
  CPathTable* pathTable_ = nullptr;
  double beta1_ = -0.01;
  double beta2_ = 0.5;
  double beta3_ = -5.0;
};
