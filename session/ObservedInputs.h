#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netfiles/ReadResult.h"
#include "session/ObservationTables.h"

class CSurveillanceData;
class CTrafficNetwork;

namespace session {

// What a run of a network reads of its observations, read without a DTA set and writing nothing:
// the run parameters beside the network file (dtaParam.dat, or the defaults a run takes without
// one), the OD intervals they give, and the sensor-flow and speed files of their input folder. The
// sensor-data entry shows and takes back a sensor's series over it while no run has loaded the
// set: loading one to show a few values would generate the path sets, write paths.dat and make the
// run folders, a cancelled dialog included.
class CObservedInputs {
 public:
  CObservedInputs();
  ~CObservedInputs();
  CObservedInputs(const CObservedInputs&) = delete;
  CObservedInputs& operator=(const CObservedInputs&) = delete;

  // Reads them for the network file at `networkPath` (its sensors count the values of a block that
  // match one). Gives what the reads found (the parameter file's, the sensor flows', the speeds').
  std::vector<CReadResult> Read(const std::string& networkPath, const CTrafficNetwork& network);

  // The OD intervals and the files' values as last read; no intervals before a read.
  const CObservationTables::Observed& Observed() const { return observed_; }

 private:
  std::unique_ptr<CSurveillanceData> files_;
  CObservationTables::Observed observed_;
};

}  // namespace session
