#pragma once

#include "network/NetworkElement.h"
#include "platform/Types.h"

// One line of the drawing of a node's area, kept so the node can be redrawn without recomputing it.
// No run-time class record of its own.
class CNodeTurnLine : public CNetworkElement {
 public:
  CNodeTurnLine(int nodeId, int x1, int y1, int x2, int y2, COLORREF colour);
  CNodeTurnLine(const CNodeTurnLine&) = default;
  CNodeTurnLine& operator=(const CNodeTurnLine&) = default;
  ~CNodeTurnLine() override;

  void CopyFrom(const CNodeTurnLine& other) { *this = other; }
  // Same node and ends; the colour is not compared.
  bool IsSameLine(const CNodeTurnLine& other) const;

  int nodeId;
  int x1;
  int y1;
  int x2;
  int y2;
  COLORREF colour;
};
