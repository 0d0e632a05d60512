#pragma once

#include <string>

#include "netfiles/ReadResult.h"

class CTrafficNetwork;

// How a MITSIMLab import ended.
struct CMitsimImportResult {
  CReadResult read;
  // The network now holds the file's network. False when the file could not be opened, or gave no
  // node before a problem ended the read: the network is then exactly as it was.
  bool replaced = false;
};

// Replaces the whole network with the one in the MITSIMLab network file at `path`.
//
// The file is read into a fresh network, completed (CTrafficNetwork::CompleteMitsimImport), given its id pools and
// extents, and only then swapped in, so a file that cannot be read costs the user nothing. A file
// that is cut short by a problem still replaces the network with what it gave before the problem,
// completed like a whole one; every problem is in the result and on stderr. The replaced network
// keeps its view observer; its OD demand pointer is cleared as by a reset.
//
// The file speaks miles per hour and feet; the network gets km/h and metres.
CMitsimImportResult ImportMitsimNetwork(CTrafficNetwork& network, const std::string& path);
