#pragma once

#include <map>
#include <string>
#include <utility>

class CTimeInterval;

// What the road network needs of the loaded run inputs. The OD demand store (a higher layer)
// implements it; the network keeps a non-owning pointer that the document hands it.
class IOdDemandAccess {
 public:
  virtual ~IOdDemandAccess() = default;

  // The run's input folder (GradeLengthPCE.dat lives there) and temporary folder.
  virtual std::string InputDirectory() const = 0;
  virtual std::string TmpDirectory() const = 0;

  // Empties `flows`, then fills it from the OD table of `interval` with each
  // (origin zone id, destination zone id) demand divided by the interval's largest demand.
  virtual void GetNormalisedOdFlows(const CTimeInterval& interval,
                                    std::map<std::pair<int, int>, double>& flows) const = 0;
};
