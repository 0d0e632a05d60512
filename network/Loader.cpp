/*
 * Defines the loader element's runtime class record and its defaulted constructor and destructor.
 */
#include "network/Loader.h"

const CRuntimeClass CLoader::classCLoader{"CLoader", static_cast<int>(sizeof(CLoader))};

CLoader::CLoader() = default;
CLoader::~CLoader() = default;
const CRuntimeClass* CLoader::GetRuntimeClass() const { return &classCLoader; }
