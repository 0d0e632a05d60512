#include "network/draw/NetworkDrawState.h"

#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawCache.h"

CNetworkDrawState::CNetworkDrawState() : cache_(std::make_unique<CNetworkDrawCache>()) {}
CNetworkDrawState::~CNetworkDrawState() = default;

void CNetworkDrawState::Follow(const CTrafficNetwork& net) {
  const std::uint64_t revision = net.GetRevision();
  if (network_ == &net && revision == revision_) return;
  network_ = &net;
  revision_ = revision;
  styles_.clear();
  measures_.clear();
  if (!drawnLines_.empty()) {
    drawnLines_.clear();
    ++drawnLineRevision_;
  }
  if (!turnLines_.empty()) {
    turnLines_.clear();
    ++turnLineGeneration_;
  }
  areasWorkedOut_ = false;
}

void CNetworkDrawState::ShowPlain(const network_draw::PlainDisplay& plain) {
  plain_ = plain;
  styles_.clear();
}

void CNetworkDrawState::SetAllMeasures(CSegmentStyle style) {
  measures_.clear();
  allMeasured_ = style;
}

void CNetworkDrawState::ClearMeasures() {
  measures_.clear();
  allMeasured_.reset();
}

const CLink::CDrawnLine* CNetworkDrawState::DrawnLineOf(const CLink& link) const {
  const auto it = drawnLines_.find(&link);
  return it == drawnLines_.end() ? nullptr : &it->second;
}

void CNetworkDrawState::RecordDrawnLine(const CLink& link, const CLink::CDrawnLine& line) {
  const auto [it, inserted] = drawnLines_.try_emplace(&link, line);
  CLink::CDrawnLine& held = it->second;
  if (!inserted && held.x1 == line.x1 && held.y1 == line.y1 && held.x2 == line.x2 && held.y2 == line.y2) return;
  held = line;
  ++drawnLineRevision_;
}

const std::vector<CNodeTurnLine>* CNetworkDrawState::WorkedOutTurnLines(const CNode& node) const {
  const auto it = turnLines_.find(&node);
  return it == turnLines_.end() ? nullptr : &it->second;
}

void CNetworkDrawState::StartTurnLines(const CNode& node) {
  ++turnLineGeneration_;
  turnLines_[&node].clear();
}

void CNetworkDrawState::RecordTurnLine(const CNode& node, const CNodeTurnLine& line) {
  ++turnLineGeneration_;
  turnLines_[&node].push_back(line);
}

void CNetworkDrawState::ForgetTurnLines() {
  turnLines_.clear();
  ++turnLineGeneration_;
  areasWorkedOut_ = false;
}

void CNetworkDrawState::ReserveTurnLines(std::size_t nodes) {
  if (turnLines_.size() < nodes) turnLines_.reserve(turnLines_.size() + nodes);
}

std::size_t CNetworkDrawState::MemoryUse() const { return cache_->MemoryUse(); }
