#include "network/Lane.h"

const CRuntimeClass CLane::classCLane{"CLane", static_cast<int>(sizeof(CLane))};

CLane::CLane() = default;
CLane::~CLane() = default;
const CRuntimeClass* CLane::GetRuntimeClass() const { return &classCLane; }
