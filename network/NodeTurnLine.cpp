/*
 * Holds one coloured line of a node; IsSameLine compares ends in order, first with first, second
 * with second.
 */
#include "network/NodeTurnLine.h"

CNodeTurnLine::CNodeTurnLine(int node, int ax, int ay, int bx, int by, COLORREF c)
    : nodeId(node), x1(ax), y1(ay), x2(bx), y2(by), colour(c) {}
CNodeTurnLine::~CNodeTurnLine() = default;

bool CNodeTurnLine::IsSameLine(const CNodeTurnLine& o) const {
  return nodeId == o.nodeId && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
}
