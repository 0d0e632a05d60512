#pragma once

#include <string>
#include <vector>

#include "netfiles/ReadResult.h"
#include "netfiles/WrittenIds.h"
#include "network/SignalController.h"

class CTrafficNetwork;

// The target of the signal.txt parser's actions: keeps the working controller, plan and phase of
// the record being read and adds each controller to the network when its record closes. Records
// and movements that name elements the network does not have are dropped here and reported.
class CSignalFileBuilder {
 public:
  // `written`, when given, names the nodes, links and segments by the network file's ids as written.
  CSignalFileBuilder(CTrafficNetwork& network, std::string file, std::vector<CReadProblem>& problems,
                     const CWrittenIds* written = nullptr);

  // The head of a controller record: id, type code, id of the node (type 4) or segment (type 6).
  void BeginController(int line, int column, int id, int typeCode, int elementId);
  void BeginPlan(int startTime);
  // phaseID, offset, greenTime, amberTime, minGreenTime, maxGreenTime, extensionTime.
  void BeginPhase(const int (&values)[7]);
  void AddMovement(int line, int column, int upstreamId, int downstreamId);
  void EndPhase();
  void EndPlan();
  void EndController();

 private:
  // Written to stderr and kept, with the user's reason (GBK, CReadProblem).
  void Report(int line, int column, std::string message, std::string reason);

  CTrafficNetwork& network_;
  std::string file_;
  std::vector<CReadProblem>& problems_;
  CWrittenIds none_;  // every id names the element that holds it
  const CWrittenIds& written_;

  CSignalController controller_;
  bool keep_ = false;  // the working controller may be added when its record closes
  int planStart_ = 0;
  CPhaseMap phases_;
  CSignalPhase phase_;
};
