/*
 * Passes time windows from the controllers on to the demand objects, turning two time values into
 * a CTimeInterval or, for the loaded-OD counter, into seconds of the day. SetInputs comes first,
 * as the forwarders use its pointers directly and guard them only with assert, which a build with
 * NDEBUG leaves out. The results stay in the objects called, so the order of calls matters to the
 * caller: an estimation before a prediction, for example.
 */
#include "estimation/RealTimeManager.h"

#include <cassert>

#include "core/RandomStream.h"
#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/SocioEconomicData.h"
#include "estimation/OdEstimator.h"
#include "paths/BehaviorModel.h"
#include "paths/PathTable.h"
#include "supply/AssignmentMapBuilder.h"
#include "supply/LoadedOdCounter.h"
#include "supply/PacketGenerator.h"

// Nothing is checked here: a null pointer shows only when a forwarder needs it. A second call
// replaces every pointer.
void CRealTimeManager::SetInputs(CLoadedOdCounter* loadedOd, CPacketGenerator* generator,
                                 CAssignmentMapBuilder* mapBuilder, COdEstimator* estimator, COdIntervalTable* odTable,
                                 CAssignmentMatrixBuilder* matrixBuilder, CTrafficNetwork* network,
                                 CSurveillanceData* surveillance, CPacketStore* store, CBehaviorModel* behaviour,
                                 CPathTable* paths, int intervalMinutes, CSocioEconomicData* travellers,
                                 std::time_t /*runStart*/) {
  loadedOd_ = loadedOd;
  generator_ = generator;
  mapBuilder_ = mapBuilder;
  estimator_ = estimator;
  odTable_ = odTable;
  matrixBuilder_ = matrixBuilder;
  network_ = network;
  surveillance_ = surveillance;
  store_ = store;
  behaviour_ = behaviour;
  paths_ = paths;
  intervalMinutes_ = intervalMinutes;
  travellers_ = travellers;
}

void CRealTimeManager::CountLoadedOd(std::time_t start, std::time_t end) {
  assert(loadedOd_ != nullptr);
  // The counter counts in seconds of the day.
  loadedOd_->CountLoadedOdForWindow(CSimTime(start).GetSecondsOfDay(), CSimTime(end).GetSecondsOfDay());
}

void CRealTimeManager::EstimateOd(std::time_t start, std::time_t end) {
  assert(estimator_ != nullptr);
  double defaultValue = 0.0;
  estimator_->EstimateOd(CTimeInterval(start, end), defaultValue, CTimeStampRecord());
}

// The estimator steps on from its last estimated interval and takes only the length from this
// window: 60 minutes with 15-minute intervals gives 4 steps. Before a first EstimateOd pass it
// predicts nothing.
void CRealTimeManager::PredictOd(std::time_t start, std::time_t end) {
  assert(estimator_ != nullptr);
  estimator_->PredictOd(CTimeInterval(start, end), CTimeStampRecord());
}

void CRealTimeManager::GeneratePackets(std::time_t start, std::time_t end, int type) {
  assert(generator_ != nullptr);
  generator_->GeneratePackets(CTimeInterval(start, end), 0, type);
}

void CRealTimeManager::GeneratePacketsFromValues(std::time_t start, std::time_t end, const std::vector<double>& values) {
  assert(generator_ != nullptr);
  generator_->GeneratePacketsFromValues(CTimeInterval(start, end), 0, values);
}

void CRealTimeManager::GeneratePacketsForWindow(std::time_t start, std::time_t end) {
  assert(generator_ != nullptr);
  generator_->GeneratePacketsForWindow(CTimeInterval(start, end));
}

void CRealTimeManager::BuildAssignmentMap(std::time_t start, std::time_t end) {
  assert(mapBuilder_ != nullptr);
  mapBuilder_->BuildAssignmentMap(CTimeInterval(start, end));
}

// A later PredictOd leaves out lags whose deviation is gone; without the deviation of the last
// estimated interval it has nothing to step from.
void CRealTimeManager::ClearDeviationWindow(std::time_t start, std::time_t end) {
  assert(estimator_ != nullptr);
  estimator_->RemoveDeviationEntries(CTimeInterval(start, end));
}

// With estimate and previous values gone, PredictOd takes an interval's change to be its deviation
// instead of the difference from the earlier estimate.
void CRealTimeManager::ClearEstimateWindow(std::time_t start, std::time_t end) {
  assert(estimator_ != nullptr);
  estimator_->RemoveEstimateEntries(CTimeInterval(start, end));
}

// Both holders have to get the same values, since the getter reads only the behaviour model and
// would not show a path table that differs.
void CRealTimeManager::SetRouteChoiceCoefficients(double beta1, double beta2, double beta3) {
  assert(paths_ != nullptr && behaviour_ != nullptr);
  paths_->SetChoiceCoefficients(beta1, beta2, beta3);
  behaviour_->SetCoefficients(beta1, beta2, beta3);
}

void CRealTimeManager::GetRouteChoiceCoefficients(double& beta1, double& beta2, double& beta3) const {
  assert(behaviour_ != nullptr);
  behaviour_->GetCoefficients(beta1, beta2, beta3);
}

// Unlike the forwarders it accepts missing objects and skips them, so a position does not identify
// a stream: without a behaviour model the travellers' stream moves from index 2 to 1. The pointers
// lead into objects owned elsewhere and are valid only as long as those live.
std::vector<CRandomStream*> CRealTimeManager::GetRandomStreams() const {
  std::vector<CRandomStream*> streams;
  if (generator_ != nullptr) streams.push_back(&generator_->GetRandomStream());
  if (behaviour_ != nullptr) streams.push_back(&behaviour_->GetRandomStream());
  if (travellers_ != nullptr) streams.push_back(&travellers_->RandomStream());
  return streams;
}
