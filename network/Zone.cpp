#include "network/Zone.h"

const CRuntimeClass CZone::classCZone{"CZone", static_cast<int>(sizeof(CZone))};

CZone::CZone() = default;
CZone::~CZone() = default;
const CRuntimeClass* CZone::GetRuntimeClass() const { return &classCZone; }

CZone::CZone(const CZone& o)
    : CNetworkElement(o), colour(o.colour), id(o.id), name(o.name), boundary(o.boundary), nodes(o.nodes),
      labelPoint(o.labelPoint) {}
