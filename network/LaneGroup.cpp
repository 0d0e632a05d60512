#include "network/LaneGroup.h"

const CRuntimeClass CLaneGroup::classCLaneGroup{"CLaneGroup", static_cast<int>(sizeof(CLaneGroup))};

CLaneGroup::CLaneGroup() = default;
CLaneGroup::~CLaneGroup() = default;
const CRuntimeClass* CLaneGroup::GetRuntimeClass() const { return &classCLaneGroup; }
