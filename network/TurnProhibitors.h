#pragma once

#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"

// A lane connection of a turn, by where its lanes lie: the upstream lane by its index among the
// lanes of the turn's upstream link's last segment, the downstream lane by its index among those of
// the downstream link's first segment, and `place` its index among the upstream lane's downstream
// lanes. Indexes rather than lanes: a save renumbers the lanes, and a lane may be deleted.
struct CTurnLaneConnection {
  int fromLane = 0;
  int toLane = 0;
  int place = 0;
  bool operator==(const CTurnLaneConnection&) const = default;
};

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
  // The connections the prohibition took from the turn when the user drew it, in the order of
  // their upstream lanes and places, so that taking the prohibition off gives them back. Kept with
  // the prohibition in memory only: one read from a file knows none.
  std::vector<CTurnLaneConnection> connectionsBefore;
};
