#pragma once

#include <ctime>
#include <vector>

class CAssignmentMapBuilder;
class CAssignmentMatrixBuilder;
class CBehaviorModel;
class CLoadedOdCounter;
class COdEstimator;
class COdIntervalTable;
class CPacketGenerator;
class CPacketStore;
class CPathTable;
class CRandomStream;
class CSocioEconomicData;
class CSurveillanceData;
class CTrafficNetwork;

// The demand side of the DTA set as the controllers see it: each forwarder takes a window as two
// time values (seconds since 1970) and hands it to the packet generator, the loaded-OD counter, the
// assignment-map builder or the OD estimator in the form each wants. It keeps only its pointers
// (none owned) and the OD interval length; every pointer must be set before a forwarder runs.
class CRealTimeManager {
 public:
  CRealTimeManager() = default;
  virtual ~CRealTimeManager() = default;
  CRealTimeManager(const CRealTimeManager&) = delete;
  CRealTimeManager& operator=(const CRealTimeManager&) = delete;

  // The time value at the end is not kept.
  void SetInputs(CLoadedOdCounter* loadedOd, CPacketGenerator* generator, CAssignmentMapBuilder* mapBuilder,
                 COdEstimator* estimator, COdIntervalTable* odTable, CAssignmentMatrixBuilder* matrixBuilder,
                 CTrafficNetwork* network, CSurveillanceData* surveillance, CPacketStore* store,
                 CBehaviorModel* behaviour, CPathTable* paths, int intervalMinutes, CSocioEconomicData* travellers,
                 std::time_t runStart);

  void CountLoadedOd(std::time_t start, std::time_t end);
  // One estimation pass with the default value 0.
  void EstimateOd(std::time_t start, std::time_t end);
  void PredictOd(std::time_t start, std::time_t end);
  // Packets of the window's first OD interval from the records of the type: 0 historical, 1 loaded,
  // 2 estimated, 3 and 4 the spare kinds.
  void GeneratePackets(std::time_t start, std::time_t end, int type);
  void GeneratePacketsFromValues(std::time_t start, std::time_t end, const std::vector<double>& values);
  // Historical packets of every OD interval of the window.
  void GeneratePacketsForWindow(std::time_t start, std::time_t end);
  void BuildAssignmentMap(std::time_t start, std::time_t end);
  // The window's entries leave the estimator's deviation and change / estimate and previous tables.
  void ClearDeviationWindow(std::time_t start, std::time_t end);
  void ClearEstimateWindow(std::time_t start, std::time_t end);
  // The path table's coefficients, then the behaviour model's; read back from the behaviour model.
  void SetRouteChoiceCoefficients(double beta1, double beta2, double beta3);
  void GetRouteChoiceCoefficients(double& beta1, double& beta2, double& beta3) const;

  CPacketGenerator* GetPacketGenerator() const { return generator_; }
  COdEstimator* GetOdEstimator() const { return estimator_; }
  COdIntervalTable* GetOdIntervalTable() const { return odTable_; }
  CPacketStore* GetPacketStore() const { return store_; }
  CSurveillanceData* GetSurveillanceData() const { return surveillance_; }
  int GetIntervalMinutes() const { return intervalMinutes_; }
  // The streams packet generation draws from: the generator's, the behaviour model's and the
  // travellers' (each that is set).
  std::vector<CRandomStream*> GetRandomStreams() const;

 private:
  CLoadedOdCounter* loadedOd_ = nullptr;
  CPacketGenerator* generator_ = nullptr;
  CAssignmentMapBuilder* mapBuilder_ = nullptr;
  COdEstimator* estimator_ = nullptr;
  COdIntervalTable* odTable_ = nullptr;
  CAssignmentMatrixBuilder* matrixBuilder_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CSurveillanceData* surveillance_ = nullptr;
  CPacketStore* store_ = nullptr;
  CBehaviorModel* behaviour_ = nullptr;
  CPathTable* paths_ = nullptr;
  int intervalMinutes_ = 0;
  CSocioEconomicData* travellers_ = nullptr;
};
