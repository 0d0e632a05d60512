#include "network/Link.h"

const CRuntimeClass CLink::classCLink{"CLink", static_cast<int>(sizeof(CLink))};

CLink::CLink() = default;
CLink::~CLink() = default;
const CRuntimeClass* CLink::GetRuntimeClass() const { return &classCLink; }
