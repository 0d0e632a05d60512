/*
 * Answers where a detector sits in the network and what kind it is, working from its segment and
 * lane references. The id and position lookups treat an empty reference as a valid state and give
 * -1 or 0.
 */
#include "network/Sensor.h"

#include "network/Lane.h"
#include "network/Link.h"
#include "network/Segment.h"

const CRuntimeClass CSensor::classCSensor{"CSensor", static_cast<int>(sizeof(CSensor))};

CSensor::CSensor() = default;
CSensor::~CSensor() = default;
const CRuntimeClass* CSensor::GetRuntimeClass() const { return &classCSensor; }

std::string CSensor::GetTypeName() const {
  // GBK texts of the detector types.
  switch (type) {
    case kLoop: return "\xbb\xb7\xd0\xce\xcf\xdf\xc8\xa6";                              // 环形线圈
    case kUltrasonic: return "\xb3\xac\xc9\xf9\xb2\xa8\xbc\xec\xb2\xe2\xc6\xf7";       // 超声波检测器
    case kVideo: return "\xca\xd3\xc6\xb5\xbc\xec\xb2\xe2\xc6\xf7";                    // 视频检测器
    case kRadar: return "\xc0\xd7\xb4\xef\xbc\xec\xb2\xe2\xc6\xf7";                    // 雷达检测器
    default: return {};
  }
}

int CSensor::GetSegmentId() const { return segment ? segment->id : -1; }
int CSensor::GetLaneId() const { return lane ? lane->id : -1; }
int CSensor::GetLaneIndex() const { return lane ? lane->position : -1; }

void CSensor::SetLaneByIndex(int index) {
  if (index < 0 || !segment || static_cast<std::size_t>(index) >= segment->lanes.size()) {
    lane.Clear();
    return;
  }
  lane = segment->lanes[static_cast<std::size_t>(index)];
}

double CSensor::GetRelativePositionInLink() const {
  if (!segment) return 0.0;
  const CLinkRef l = segment->GetLink();
  if (!l || l->length == 0.0) return 0.0;
  // position counts from the downstream end, so 1 - position measures from the upstream end. At
  // 0.25 on a 100 m segment that begins 200 m into a 400 m link, the result is (200 + 75) / 400 =
  // 0.6875.
  const double plain = segment->GetLength(false);
  return (segment->GetDistanceFromLinkStart() + plain * (1.0 - position)) / l->length;
}
