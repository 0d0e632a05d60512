#include "network/Segment.h"

const CRuntimeClass CSegment::classCSegment{"CSegment", static_cast<int>(sizeof(CSegment))};

CSegment::CSegment() = default;
CSegment::~CSegment() = default;
const CRuntimeClass* CSegment::GetRuntimeClass() const { return &classCSegment; }
