// The user's network in the place of the one the simulation steps, for as long as a save or an
// export writes it: the simulation's network waits aside, whole and untouched, and comes back
// exactly as it went.

#include <memory>
#include <utility>

#include "network/TrafficNetwork.h"
#include "supply/SupplySimulator.h"

bool CSupplySimulator::SetNetworkAside() {
  if (network_ == nullptr || incidentPieces_.empty() || networkAside_ != nullptr) return false;
  // The copy answers every read and operation as the network would: rejoined there, the pieces
  // leave it as Clear would leave the network itself.
  auto aside = std::make_unique<CTrafficNetwork>();
  aside->CopyContentsOf(*network_);
  // The elements the components (and the window's selection and dialogs) point at go aside as
  // they are; the copy takes their place, with the network's OD demand, which a copy never takes.
  network_->SwapContentsForAWhile(*aside);
  network_->SetOdDemand(aside->GetOdDemand());
  networkAside_ = std::move(aside);
  RejoinPiecesInNetwork(*network_, IncidentPieceJoints());
  return true;
}

void CSupplySimulator::TakeNetworkBack() {
  if (networkAside_ == nullptr) return;
  if (network_ != nullptr) network_->SwapContentsForAWhile(*networkAside_);
  networkAside_.reset();
}
