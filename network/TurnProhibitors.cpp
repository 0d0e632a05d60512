#include "network/TurnProhibitors.h"

const CRuntimeClass CTurnProhibitors::classCTurnProhibitors{"CTurnProhibitors", static_cast<int>(sizeof(CTurnProhibitors))};

CTurnProhibitors::CTurnProhibitors() = default;
CTurnProhibitors::~CTurnProhibitors() = default;
const CRuntimeClass* CTurnProhibitors::GetRuntimeClass() const { return &classCTurnProhibitors; }
