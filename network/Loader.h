#pragma once

#include "network/ElementRef.h"
#include "network/NetworkElement.h"

// Where generated traffic enters the network: one per node inside a zone, id = the node's id.
class CLoader : public CNetworkElement {
 public:
  static const CRuntimeClass classCLoader;

  CLoader();
  CLoader(const CLoader&) = default;
  CLoader& operator=(const CLoader&) = default;
  ~CLoader() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  bool IdLess(const CLoader& other) const { return id < other.id; }

  int id = 0;
  CNodeRef node;
};
