#pragma once

#include <string>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"
#include "platform/Types.h"

// A traffic detector on a segment, across the whole segment or on one of its lanes.
class CSensor : public CNetworkElement {
 public:
  static const CRuntimeClass classCSensor;

  // Detector types.
  enum : int { kLoop = 0, kUltrasonic = 1, kVideo = 2, kRadar = 3 };
  // Tasks.
  enum : int { kFlow = 0, kTravelTime = 1, kOccupancy = 2 };

  CSensor();
  CSensor(const CSensor&) = default;
  CSensor& operator=(const CSensor&) = default;
  // Every field, the element's whole state: what tells an edit that changed it from one that did not.
  bool operator==(const CSensor&) const = default;
  ~CSensor() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  bool HasSameId(const CSensor& other) const { return id == other.id; }

  // Detector type text (GBK); empty for an unknown code.
  std::string GetTypeName() const;
  int GetSegmentId() const;   // -1 without segment
  int GetLaneId() const;      // -1 without lane
  int GetLaneIndex() const;   // the lane's position, -1 without lane
  CSegmentRef GetSegment() const { return segment; }
  CLaneRef GetLane() const { return lane; }
  // Negative: the whole segment; otherwise the segment's lane at that index. An index beyond the
  // segment's lanes (or a sensor without segment) leaves the sensor covering the whole segment.
  void SetLaneByIndex(int index);
  // Position along the whole link as a fraction from the link's start; 0 for a link of length 0.
  double GetRelativePositionInLink() const;

  // The detection zone's outline; nothing without segment or on a segment of no length.
  void Draw(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  // The point lies in the pick area: half a zone downstream to two and a half zones upstream.
  bool HitTest(const CDoublePoint& p) const;

  COLORREF colour = 0xCA3E3E;
  int id = 0;
  int type = kLoop;
  int task = kFlow;
  double zoneLength = 15.0;    // metres, upstream from `position`
  CSegmentRef segment;
  CLaneRef lane;               // empty: across the whole segment
  double position = 0.0;       // fraction of the segment length from its downstream end
  double workProbability = 1.0;
};
