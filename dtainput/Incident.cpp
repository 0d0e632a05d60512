/*
 * Fills an incident from a file record; the whole seconds widen to double without loss.
 */
#include "dtainput/Incident.h"

CIncident::CIncident() : CSimComponent(SIM_INCIDENT) {}

void CIncident::SetFromRecord(const CIncidentRecord& record) {
  SegmentId = record.segmentId;
  StartTime = static_cast<double>(record.start);
  EndTime = static_cast<double>(record.end);
  CapacityFactor = record.capacityFactor;
  Position = 1.0;
}
