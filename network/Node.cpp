#include "network/Node.h"

const CRuntimeClass CNode::classCNode{"CNode", static_cast<int>(sizeof(CNode))};

CNode::CNode() = default;
CNode::~CNode() = default;
const CRuntimeClass* CNode::GetRuntimeClass() const { return &classCNode; }
