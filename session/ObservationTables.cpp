#include "session/ObservationTables.h"

#include "session/DtaSet.h"

void CObservationTables::BuildObservationTables(CDtaSet&) {}
bool CObservationTables::GetObservationPeriods(const CDtaSet&, std::vector<CTimeInterval>& periods) {
  periods.clear();
  return false;
}
void CObservationTables::GetSensorObservations(CDtaSet&, int, std::vector<double>& flows, std::vector<double>& speeds) {
  flows.clear();
  speeds.clear();
}
void CObservationTables::SetSensorObservations(const CDtaSet&, int, const std::vector<double>&, const std::vector<double>&) {}
void CObservationTables::RenumberObservationData(const CDtaSet&) {}
void CObservationTables::SaveObservationData(CDtaSet&) {}
