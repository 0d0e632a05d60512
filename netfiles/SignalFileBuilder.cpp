/*
 * Turns the parser's calls into signal controllers in the network. The calls nest:
 * BeginController, then for each plan BeginPlan, for each phase BeginPhase, AddMovement and
 * EndPhase, then EndPlan, and last EndController. One working controller, plan and phase are
 * reused throughout, so the Begin calls clear what the previous record left. A refused record
 * still runs through the same calls; keep_ decides at the end whether it reaches the network.
 */
#include "netfiles/SignalFileBuilder.h"

#include <string_view>
#include <utility>

#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"

namespace {

// The source literals are UTF-8, while the reasons shown to the user are kept as GBK.
std::string Zh(const char* utf8) { return platform::Utf8ToGbk(utf8); }
std::string Controller(int id) { return Zh("信号控制器 ") + std::to_string(id); }

}  // namespace

// The network, the problem list and a given id table are held by reference, so they must outlive
// the builder. Without a table, lookups go through the empty none_.
CSignalFileBuilder::CSignalFileBuilder(CTrafficNetwork& network, std::string file, std::vector<CReadProblem>& problems,
                                       const CWrittenIds* written)
    : network_(network), file_(std::move(file)), problems_(problems), written_(written != nullptr ? *written : none_) {}

void CSignalFileBuilder::Report(int line, int column, std::string message, std::string reason) {
  LogReadProblem(problems_, {file_, line, column, std::move(message), std::move(reason)});
}

void CSignalFileBuilder::BeginController(int line, int column, int id, int typeCode, int elementId) {
  controller_.Reset();
  controller_.id = id;
  controller_.typeCode = typeCode;
  keep_ = true;
  const std::string what = "signal controller " + std::to_string(id);
  // Controllers are added as their records close, so this also finds earlier ones of the same
  // file. A skipped one does not claim its id: if controller 5 names a missing node, a later
  // controller 5 can still be read.
  if (network_.FindSignalController(id) != nullptr) {
    Report(line, column, what + ": the id is taken by an earlier controller; the controller is skipped",
           Controller(id) + Zh(" 的编号与前面的控制器重复, 该控制器未读入"));
    keep_ = false;
  }
  if (typeCode == CSignalController::kNodeController) {
    controller_.node = written_.Node(network_, elementId);
    // The lookup runs even after a duplicate id, but testing keep_ holds the head to one report.
    if (!controller_.node && keep_) {
      Report(line, column, what + ": node " + std::to_string(elementId) + " does not exist; the controller is skipped",
             Controller(id) + Zh(" 所在的节点 ") + std::to_string(elementId) + Zh(" 不存在, 该控制器未读入"));
      keep_ = false;
    }
  } else if (typeCode == CSignalController::kSegmentController) {
    controller_.segment = written_.Segment(network_, elementId);
    if (!controller_.segment && keep_) {
      Report(line, column,
             what + ": segment " + std::to_string(elementId) + " does not exist; the controller is skipped",
             Controller(id) + Zh(" 所在的节段 ") + std::to_string(elementId) + Zh(" 不存在, 该控制器未读入"));
      keep_ = false;
    }
  }
}

void CSignalFileBuilder::BeginPlan(int startTime) {
  planStart_ = startTime;
  // Without this, phases of the previous plan would be carried into the new one.
  phases_.clear();
}

void CSignalFileBuilder::BeginPhase(const int (&values)[7]) {
  phase_.linkMovements.clear();
  phase_.segmentMovements.clear();
  phase_.phaseID = values[0];
  phase_.offset = values[1];
  phase_.greenTime = values[2];
  phase_.amberTime = values[3];
  phase_.minGreenTime = values[4];
  phase_.maxGreenTime = values[5];
  phase_.extensionTime = values[6];
}

void CSignalFileBuilder::AddMovement(int line, int column, int upstreamId, int downstreamId) {
  // Movements of a controller that is skipped anyway are not worth a report of their own.
  auto drop = [&](const char* kind, int missingId) {
    if (keep_) {
      const bool link = std::string_view(kind) == "link";
      Report(line, column,
             "signal controller " + std::to_string(controller_.id) + ": " + kind + " " + std::to_string(missingId) +
                 " does not exist; the movement is dropped",
             Controller(controller_.id) + Zh(" 的转向所经的") + Zh(link ? "节点连接 " : "节段 ") + std::to_string(missingId) +
                 Zh(" 不存在, 该转向未读入"));
    }
  };
  if (controller_.typeCode == CSignalController::kNodeController) {
    CLink* up = written_.Link(network_, upstreamId);
    CLink* down = written_.Link(network_, downstreamId);
    // When both ids are missing, only the upstream one is reported.
    if (!up) return drop("link", upstreamId);
    if (!down) return drop("link", downstreamId);
    phase_.linkMovements.emplace_back(up, down);
  } else if (controller_.typeCode == CSignalController::kSegmentController) {
    CSegment* up = written_.Segment(network_, upstreamId);
    CSegment* down = written_.Segment(network_, downstreamId);
    if (!up) return drop("segment", upstreamId);
    if (!down) return drop("segment", downstreamId);
    phase_.segmentMovements.emplace_back(up, down);
  }
}

// Phases are keyed by id, so an id repeated within a plan keeps only its last phase.
void CSignalFileBuilder::EndPhase() { phases_[phase_.phaseID] = phase_; }

void CSignalFileBuilder::EndPlan() { controller_.SetPlan(planStart_, phases_); }

void CSignalFileBuilder::EndController() {
  // Up to here the network has only been read, so returning leaves no trace of a skipped
  // controller in it.
  if (!keep_) return;
  network_.AddSignalController(controller_);
  if (controller_.node) controller_.node->signalControllerId = controller_.id;
  network_.MarkSignalControllerId(controller_.id);
}
