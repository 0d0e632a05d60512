/*
 * Turns utilities into random choices: the options' probabilities are laid end to end along (0,
 * 1], and the option whose stretch holds the uniform draw u is taken. ComputePathShares and
 * ComputeLogitChoice build their utilities from beta1_ and beta2_, while ComputeUtilities takes
 * its own from params_ through TermsOf and PathTerms, so the parameters have to be in place before
 * it is called. All three draw from the same stream, so even with a fixed seed results repeat only
 * if the calls come in the same order. Cases that return before DrawUniform leave the stream where
 * it was.
 */
#include "paths/BehaviorModel.h"

#include <algorithm>
#include <cmath>

#include "CBehParamLexer.hpp"
#include "CBehParamParser.hpp"
#include "dtainput/InputFileReader.h"
#include "netfiles/ReadProblemLog.h"
#include "paths/FastExp.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"

namespace {

// mu * ln sum of FastExp(v / mu); an empty or all-zero sum gives -infinity, which FastExp turns
// into 0 wherever the log-sum enters.
double LogSum(const std::vector<double>& values) {
  // Dividing by the scale of 0.1 before the exponential lets the best value dominate: two values
  // of 0 give 0.1 * ln 2, about 0.07, where an undivided log-sum would give 0.69.
  double sum = 0.0;
  for (double v : values) sum += FastExp(v / CBehaviorModel::kNestScale);
  return CBehaviorModel::kNestScale * std::log(sum);
}

// A whole of 0 gives a share of 0 instead of NaN, so options whose exponentials all vanish take no
// part of the draw.
double Ratio(double part, double whole) { return whole > 0.0 ? part / whole : 0.0; }

// The path index counts within the first link's set, so only both numbers together identify a
// path. The result is a position in this list, not a path index.
int FindCurrent(const std::vector<CPathCandidate>& list, std::pair<int, int> current) {
  for (std::size_t j = 0; j < list.size(); ++j)
    if (list[j].firstLink == current.first && list[j].pathIndex == current.second) return static_cast<int>(j);
  return -1;
}

// Path numbers count from 1, which leaves 0 free to mean that no path was chosen.
CRouteChoice Chosen(const CPathCandidate& c) { return {c.firstLink, c.pathIndex + 1}; }

}  // namespace

// What the traveller's codes select, and the two times as real numbers.
struct CBehaviorModel::CTerms {
  double tau = 0.0;       // travel-time coefficient
  double constant = 0.0;  // the traveller's constant K
  double reference = 0.0;
  double elapsed = 0.0;
};

CBehaviorModel::CBehaviorModel() { stream_.ResetSeed(); }
CBehaviorModel::~CBehaviorModel() = default;

CReadResult CBehaviorModel::ReadParams(const std::string& path) {
  CReadResult result = ReadInputFile<CBehParamLexer, CBehParamParser>(path, [&](CBehParamParser& parser) {
    parser.SetTarget(&params_);
    parser.ParseBehParams();
  });
  // A file that could not be opened is one problem, which says what the model does without it.
  if (!result.opened && !result.problems.empty()) {
    // The consequence is appended to the existing problem, and the early return keeps the short
    // parameter vector from being reported as a second one.
    result.problems.front().reason += platform::Utf8ToGbk(": 行为参数全部按 0 计");
    return result;
  }
  // A short file is still used as far as it goes: with 15 values Param(15) to Param(18) give 0, so
  // TravellerAttr2 has no effect.
  if (params_.size() < static_cast<std::size_t>(kParameterCount))
    LogReadProblem(result.problems,
                   {path, 0, 0,
                    platform::FormatC("the behaviour parameters hold %d values, the model reads %d: the missing ones count as 0",
                                      static_cast<int>(params_.size()), kParameterCount),
                    CReadProblem::Kind::kContent,
                    platform::FormatC(platform::Utf8ToGbk("行为参数只有 %d 个数值, 模型需要 %d 个: 缺少的按 0 计").c_str(),
                                      static_cast<int>(params_.size()), kParameterCount)});
  return result;
}

void CBehaviorModel::SetCoefficients(const double& beta1, const double& beta2, const double& beta3) {
  beta1_ = beta1;
  beta2_ = beta2;
  beta3_ = beta3;
}

void CBehaviorModel::GetCoefficients(double& beta1, double& beta2, double& beta3) const {
  beta1 = beta1_;
  beta2 = beta2_;
  beta3 = beta3_;
}

CBehaviorModel::CTerms CBehaviorModel::TermsOf(const CTripContext& c) const {
  const auto is = [](std::int32_t code, std::int32_t value) { return code == value ? 1.0 : 0.0; };
  CTerms t;
  // Each factor is 0 or 1, so the sum picks a single parameter: code 1 gives Param(2), and a code
  // without a term, such as 3, leaves tau at 0.
  t.tau = Param(1) * is(c.TravellerAttr3, 0) + Param(2) * is(c.TravellerAttr3, 1) + Param(3) * is(c.TravellerAttr3, 2);
  // Two independent picks are added: TravellerAttr1 = 1 with TravellerAttr2 = 5 gives Param(14) +
  // Param(18). The parameters do not follow the order of the TravellerAttr2 codes, as code 0
  // belongs to Param(17).
  t.constant = Param(13) * is(c.TravellerAttr1, 0) + Param(14) * is(c.TravellerAttr1, 1) +
               Param(15) * is(c.TravellerAttr2, 1) + Param(16) * is(c.TravellerAttr2, 2) +
               Param(17) * is(c.TravellerAttr2, 0) + Param(18) * is(c.TravellerAttr2, 5);
  // ReferenceTime is unsigned; as a double it can be subtracted from later without wrapping below
  // 0.
  t.reference = static_cast<double>(c.ReferenceTime);
  // A packet that has not departed yet has been under way for no time at all.
  t.elapsed = static_cast<double>(std::max(c.ElapsedTime, 0));
  return t;
}

// Leaves out the travel time weighted by tau, which callers add themselves. The cast makes
// travelSeconds enter as a value from 0 to 65535.
double CBehaviorModel::PathTerms(const CPathCandidate& c) const {
  return Param(4) * c.commonality + Param(5) * c.length + Param(6) * c.class2Length +
         Param(7) * static_cast<double>(static_cast<std::uint16_t>(c.travelSeconds)) + Param(8) * c.controlledNodes +
         Param(9) * c.largestAngleTurns;
}

CRouteChoice CBehaviorModel::ComputePathShares(const CTripContext&, const std::vector<CPathCandidate>& candidates) {
  std::vector<double> weights;
  double sum = 0.0;
  for (const CPathCandidate& c : candidates) {
    // With beta1 = -0.01 and beta2 = 0.5, a class2Length of 100 and a travelTime of 50 give -0.01
    // * (50 + 50) = -1, plus the commonality.
    weights.push_back(FastExp(beta1_ * (beta2_ * c.class2Length + c.travelTime) + c.commonality));
    sum += weights.back();
  }
  // Drawn even for an empty list, so that call advances the stream too.
  const double u = DrawUniform();
  double lower = 0.0;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    // Candidates all too poor for the exponential share alike.
    const double share = sum > 0.0 ? weights[j] / sum : 1.0 / static_cast<double>(candidates.size());
    // The last stretch is closed at exactly 1, as rounded shares may add up to slightly less and
    // leave a u near 1 without a candidate. Weights 3 and 1 give (0, 0.75] and (0.75, 1].
    const double upper = j + 1 == candidates.size() ? 1.0 : lower + share;
    if (lower < u && u <= upper) return Chosen(candidates[j]);
    lower += share;
  }
  return {};
}

CRouteChoice CBehaviorModel::ComputeLogitChoice(const CTripContext&, std::pair<int, int> current,
                                                const std::vector<CPathCandidate>& candidates) {
  const int at = FindCurrent(candidates, current);
  if (at < 0) return {};
  const auto utility = [&](const CPathCandidate& c) { return beta1_ * (beta2_ * c.class2Length + c.travelTime) + c.commonality; };
  const double own = utility(candidates[static_cast<std::size_t>(at)]);
  // Positions in candidates, kept parallel to values because the current path is left out of both.
  std::vector<std::size_t> others;
  std::vector<double> values;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (candidates[j].firstLink == current.first && candidates[j].pathIndex == current.second) continue;
    others.push_back(j);
    values.push_back(utility(candidates[j]));
  }
  // The alternatives compete with the current path as one group. If own and two alternatives all
  // have utility 0, switchWeight is about 1.07 and p about 0.52, so each alternative gets about
  // 0.26. Without alternatives the log-sum is -infinity, p is 0 and the traveller stays.
  const double switchWeight = FastExp(LogSum(values));
  const double p = Ratio(switchWeight, switchWeight + FastExp(own));
  double sum = 0.0;
  for (double v : values) sum += FastExp(v);
  const double u = DrawUniform();
  double cumulative = 0.0;
  for (std::size_t i = 0; i < others.size(); ++i) {
    const double share = Ratio(FastExp(values[i]) * p, sum);
    if (cumulative < u && u <= cumulative + share) return Chosen(candidates[others[i]]);
    cumulative += share;
  }
  // The shares add up to p, so a u above p ends here and means staying.
  return {};
}

CTravelDecision CBehaviorModel::ComputeUtilities(const CTripContext& context, std::pair<int, int> current,
                                                 double outsideTime,
                                                 const std::vector<std::vector<CPathCandidate>>& windows) {
  const CTravelDecision habitual{false, current.first, current.second, 0};
  if (windows.size() < 2) return habitual;
  const int c1 = FindCurrent(windows[1], current);
  if (c1 < 0) return habitual;
  const CTerms t = TermsOf(context);
  const double p0 = Param(0);
  // At most one of early and late is above 0. With reference 1800 and elapsed 300, a travel time
  // of 1200 is 300 early, and one of 1600 is 100 late.
  const auto early = [&](const CPathCandidate& c) { return std::max(t.reference - t.elapsed - c.travelTime, 0.0); };
  const auto late = [&](const CPathCandidate& c) { return std::max(t.elapsed + c.travelTime - t.reference, 0.0); };
  // A route (or combined) candidate: time, path terms, early and late arrival, constant.
  const auto reconsidered = [&](const CPathCandidate& c) {
    return p0 + t.tau * c.travelTime + PathTerms(c) + Param(11) * early(c) + Param(12) * late(c) + t.constant;
  };

  const CPathCandidate& own = windows[1][static_cast<std::size_t>(c1)];
  // Unlike the alternatives, habit contains neither p0 nor the constant, so raising either of them
  // shifts probability from habit towards reconsidering.
  const double habit = t.tau * own.travelTime + PathTerms(own) + Param(10) * t.elapsed;
  const double outside = p0 + t.tau * outsideTime + t.constant;

  std::vector<double> departure(windows.size());
  std::vector<double> otherWindows;
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const int cw = FindCurrent(windows[w], current);
    if (cw < 0) return habitual;
    const CPathCandidate& c = windows[w][static_cast<std::size_t>(cw)];
    // The path stays the same in this option, so PathTerms is left out. Window 1 is computed as
    // well but kept out of the log-sum, being no shift at all.
    departure[w] = p0 + t.tau * c.travelTime + Param(11) * early(c) + Param(12) * late(c) + t.constant;
    if (w != 1) otherWindows.push_back(departure[w]);
  }
  const double lsDeparture = LogSum(otherWindows);

  std::vector<double> route;
  std::vector<double> otherRoutes;
  for (std::size_t j = 0; j < windows[1].size(); ++j) {
    route.push_back(reconsidered(windows[1][j]));
    if (static_cast<int>(j) != context.CurrentPathIndex) otherRoutes.push_back(route.back());
  }
  const double lsRoute = LogSum(otherRoutes);

  std::vector<std::vector<double>> combined(windows.size());
  std::vector<double> allCombined;
  for (std::size_t w = 0; w < windows.size(); ++w)
    for (const CPathCandidate& c : windows[w]) {
      combined[w].push_back(reconsidered(c));
      allCombined.push_back(combined[w].back());
    }
  const double lsBoth = LogSum(allCombined);

  const double noChange = p0 + t.constant;
  // The five options for a traveller who reconsiders are merged into one value, which then
  // competes with habit alone.
  const double top = LogSum({noChange, lsBoth, lsRoute, lsDeparture, outside});

  const double u = DrawUniform();
  const double habitWeight = FastExp(habit);
  const double topWeight = FastExp(top);
  const double keep = Ratio(habitWeight, habitWeight + topWeight);
  const double change = Ratio(topWeight, habitWeight + topWeight);
  if (u <= keep) return habitual;

  // Splits the change probability among the five options. Along (0, 1] the order is habit,
  // outside, departure, route, both, and whatever is left at the top is noChange.
  const double all = FastExp(noChange) + FastExp(lsBoth) + FastExp(lsRoute) + FastExp(lsDeparture) + FastExp(outside);
  double cumulative = keep + change * Ratio(FastExp(outside), all);
  if (u <= cumulative) return {true, current.first, current.second, 0};
  const double departureNest = change * Ratio(FastExp(lsDeparture), all);
  const double routeNest = change * Ratio(FastExp(lsRoute), all);
  const double bothNest = change * Ratio(FastExp(lsBoth), all);
  // Moves cumulative on with each call, so every option must be passed exactly once and in order,
  // those with share 0 included or not, until one is hit.
  const auto hit = [&](double share) {
    const bool inside = cumulative < u && u <= cumulative + share;
    cumulative += share;
    return inside;
  };

  double sum = 0.0;
  for (std::size_t w = 0; w < windows.size(); ++w)
    if (w != 1) sum += FastExp(departure[w]);
  for (std::size_t w = 0; w < windows.size(); ++w) {
    // Window 1 gets an empty stretch that no u can fall into. Window 0 yields a shift of -1 and
    // window 2 one of +1.
    const double share = w == 1 ? 0.0 : Ratio(FastExp(departure[w]) * departureNest, sum);
    if (hit(share)) return {false, current.first, current.second, static_cast<std::int16_t>(static_cast<int>(w) - 1)};
  }

  sum = 0.0;
  for (std::size_t j = 0; j < windows[1].size(); ++j)
    if (windows[1][j].pathIndex != context.CurrentPathIndex) sum += FastExp(route[j]);
  for (std::size_t j = 0; j < windows[1].size(); ++j) {
    const CPathCandidate& c = windows[1][j];
    const double share = c.pathIndex == context.CurrentPathIndex ? 0.0 : Ratio(FastExp(route[j]) * routeNest, sum);
    if (hit(share)) return {false, c.firstLink, c.pathIndex + 1, 0};
  }

  // The combined option runs over every candidate of every window, in the order in which
  // allCombined was filled.
  sum = 0.0;
  for (const double v : allCombined) sum += FastExp(v);
  for (std::size_t w = 0; w < windows.size(); ++w)
    for (std::size_t j = 0; j < windows[w].size(); ++j) {
      const CPathCandidate& c = windows[w][j];
      if (hit(Ratio(FastExp(combined[w][j]) * bothNest, sum)))
        return {false, c.firstLink, c.pathIndex + 1, static_cast<std::int16_t>(static_cast<int>(w) - 1)};
    }
  // Reached when u lies in the noChange remainder, or when rounding or vanished weights leave it
  // outside all stretches.
  return habitual;
}
