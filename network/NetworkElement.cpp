#include "network/NetworkElement.h"

const CRuntimeClass CNetworkElement::classCNetworkElement{"CNetworkElement",
                                                          static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCJunction{"CJunction", static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCLinkOverToLinkUnder{"CLinkOverToLinkUnder", static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCLinkToDestLink{"CLinkToDestLink", static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCSuperLink{"CSuperLink", static_cast<int>(sizeof(CNetworkElement))};

CNetworkElement::CNetworkElement() = default;
CNetworkElement::CNetworkElement(const CNetworkElement&) : CNetworkElement() {}
CNetworkElement& CNetworkElement::operator=(const CNetworkElement&) { return *this; }
CNetworkElement::~CNetworkElement() = default;
const CRuntimeClass* CNetworkElement::GetRuntimeClass() const { return &classCNetworkElement; }
void CNetworkElement::Serialize() {}

int CNetworkElement::LengthToPixels(double length, double scale) const {
  if (scale == 0.0) return 0;
  return RoundToInt(length / scale);
}

double CNetworkElement::PixelsToLength(int pixels, double scale) const { return pixels * scale; }
