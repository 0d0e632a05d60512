#pragma once

#include "dtainput/SimComponent.h"

// One record of the incident file: an incident on a segment between a start and an expected
// clearance, in seconds since midnight, with the factor applied to the segment's capacity
// meanwhile. Nothing is checked: negative ids, an end before the start and factors outside 0..1
// are kept as read.
struct CIncidentRecord {
  int segmentId = 0;
  int start = 0;
  int end = 0;
  double capacityFactor = 0.0;

  bool operator==(const CIncidentRecord&) const = default;
};

// An incident of the simulation (kind 0): it blocks part of a segment's capacity from StartTime
// until it is cleared at the first update at or after EndTime. Made by the supply simulator from
// the records of the observed-data store, or by the network view's insert command through the
// incident dialog, which reads and writes the fields directly.
class CIncident : public CSimComponent {
 public:
  // Kind 0, no id yet, every field 0.
  CIncident();
  CIncident(const CIncident& other) = default;
  CIncident& operator=(const CIncident& other) = default;
  ~CIncident() override = default;

  // Copies kind, id and the five fields.
  void CopyConstruct(const CIncident& other) { *this = other; }
  CIncident& Assign(const CIncident& other) { return *this = other; }

  // The record's segment, times and factor, at the segment's downstream end (Position 1.0); kind
  // and id stay as they are.
  void SetFromRecord(const CIncidentRecord& record);

  int GetSegmentId() const { return SegmentId; }
  double GetPosition() const { return Position; }
  double GetCapacityFactor() const { return CapacityFactor; }
  double GetEndTime() const { return EndTime; }

  int SegmentId = 0;
  // Where on the segment, as a fraction of its length: 1.0 for incidents of the file; the view's
  // insert command gives one minus the picked point's position.
  double Position = 0.0;
  double CapacityFactor = 0.0;
  double StartTime = 0.0;  // seconds since midnight
  double EndTime = 0.0;
};
