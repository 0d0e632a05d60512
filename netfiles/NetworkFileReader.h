#pragma once

#include <string>

#include "netfiles/ReadResult.h"

class CTrafficNetwork;

// Opens a network in the own network format: the network is reset and filled from the file at
// `path`, completed (counts, link lengths and segment order, lane positions, reachable links,
// zone label points, loaders), its extents computed, its signal controllers read from signal.txt
// beside the file, its signal plans processed and the ids read marked in the id pools. Loading
// keeps the file's ids, nodes and lane connections as they are.
//
// Whatever could be read stays in the network, also after an error. The result tells the caller
// whether the read was whole: grammar and lexical errors (also written to stderr), records the
// reader skipped because they name elements that do not exist or repeat an id (also written to
// stderr), and a signal.txt that could not be opened, each with its file, line and column.
// result.opened is about the network file.
//
// GradeLengthPCE.dat belongs to the run's input folder, which a network just reset does not know:
// the document reads it with ReadGradeLengthPce once it has handed the network the run's OD
// demand store (GradeLengthPceFile.h).
CReadResult ReadNetworkFile(CTrafficNetwork& network, const std::string& path);
