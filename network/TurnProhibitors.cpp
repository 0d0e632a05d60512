/*
 * Supplies the class record of a forbidden turn and compares two such turns by the ids of their
 * links.
 */
#include "network/TurnProhibitors.h"

#include "network/Link.h"

const CRuntimeClass CTurnProhibitors::classCTurnProhibitors{"CTurnProhibitors", static_cast<int>(sizeof(CTurnProhibitors))};

CTurnProhibitors::CTurnProhibitors() = default;
CTurnProhibitors::~CTurnProhibitors() = default;
const CRuntimeClass* CTurnProhibitors::GetRuntimeClass() const { return &classCTurnProhibitors; }

bool CTurnProhibitors::HasSameLinks(const CTurnProhibitors& o) const {
  // Two empty references do not count as equal links.
  if (!fromLink || !toLink || !o.fromLink || !o.toLink) return false;
  return fromLink->id == o.fromLink->id && toLink->id == o.toLink->id;
}
