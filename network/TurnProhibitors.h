#pragma once

#include "network/ElementRef.h"
#include "network/NetworkElement.h"

// One forbidden turn: from `fromLink` into `toLink` at their common node.
class CTurnProhibitors : public CNetworkElement {
 public:
  static const CRuntimeClass classCTurnProhibitors;

  CTurnProhibitors();
  CTurnProhibitors(const CTurnProhibitors&) = default;
  CTurnProhibitors& operator=(const CTurnProhibitors&) = default;
  ~CTurnProhibitors() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  // Both prohibitions name the same two links (by id); false when any reference is empty.
  bool HasSameLinks(const CTurnProhibitors& other) const;

  CLinkRef fromLink;
  CLinkRef toLink;
};
