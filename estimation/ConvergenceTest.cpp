/*
 * Picks the vector distance and squares its result for the stop test; if none was chosen, the
 * first GetDistance installs the Euclidean one, which then stays in use.
 */
#include "estimation/ConvergenceTest.h"

void CConvergenceTest::UseEuclideanDistance() { distance_ = std::make_unique<CMinkowskiDistance>(2); }

void CConvergenceTest::UsePNormDistance(std::uint16_t p) {
  distance_ = std::make_unique<CMinkowskiDistance>(p);
}

void CConvergenceTest::UseMaxDistance() { distance_ = std::make_unique<CMaxNormDistance>(); }

bool CConvergenceTest::IsConverged() { return !(GetDistance() > threshold_); }

double CConvergenceTest::GetDistance() {
  if (!distance_) UseEuclideanDistance();
  const double d = distance_->Distance(first_, second_);
  return d * d;
}
