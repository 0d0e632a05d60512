#include "dtainput/OdDemand.h"

// Reading the demand files needs the demand grammars, which come with the demand-file readers.
// Until then every demand file reads as missing: no blocks, no tables.
bool COdDemand::LoadDemandFile(int /*kind*/) { return false; }
