#pragma once

#include <string>

#include "netfiles/ReadResult.h"

class CTrafficNetwork;

// Opens a network in the own network format. The file at `path` is read into a fresh network,
// completed (link lengths and segment order, lane positions, reachable links, zone label points,
// loaders; CTrafficNetwork::CompleteLoadedNetwork), its extents computed, its signal controllers
// read from signal.txt beside the file, its signal plans processed and the ids read marked in the
// id pools; then it replaces the contents of `network` (CTrafficNetwork::SwapContents). Loading
// keeps the file's ids, nodes and lane connections as they are, but for an element whose id the
// network cannot hold (negative, or one an earlier element of its kind holds): it is read all the
// same and given the lowest id free in its kind, which the result's notes tell
// (CNetworkFileBuilder); what names it by id in the file and in signal.txt follows it.
//
// A file that cannot be opened changes nothing: the result says so (not opened) with the one
// problem of why. Nor does a file whose read broke off before its first record (no network file,
// most likely): it was opened, the result is not whole and the network was not replaced. Any
// other file replaces the network with whatever could be read, also after an error. The result tells the caller whether the read was whole: grammar and lexical
// errors (also written to stderr), records the reader skipped because they name elements that do
// not exist or repeat an id (also written to stderr), and a signal.txt that could not be opened,
// each with its file, line and column.
//
// GradeLengthPCE.dat belongs to the run's input folder, which a freshly read network does not
// know: the document reads it with ReadGradeLengthPce once it has handed the network the run's OD
// demand store (GradeLengthPceFile.h).
struct CNetworkReadResult : CReadResult {
  bool replaced = false;  // the network now holds what the file gave
};
CNetworkReadResult ReadNetworkFile(CTrafficNetwork& network, const std::string& path);
