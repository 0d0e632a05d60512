#pragma once

#include <vector>

class CTimeInterval;

// Where the packet generator takes estimated OD values from (the OD estimator of the estimation
// layer answers): the values of an OD interval by OD-pair index, empty when it has none.
class IOdEstimateSource {
 public:
  virtual std::vector<double> GetOdEstimate(const CTimeInterval& interval) = 0;

 protected:
  ~IOdEstimateSource() = default;
};
