#pragma once

#include <string>

#include "netfiles/ReadResult.h"

class CTrafficNetwork;

// Brings a road map prepared in a GIS tool into the editor as a background drawing: the network's
// `gisPolylines` become the polylines of the GIS intermediate file at `path`, and the extents are
// recomputed. Nodes, links and every other element stay as they are; the polylines are never saved.
//
// What the file gives up to a problem is kept (a broken group ends the read, the groups before it
// stay). A file that cannot be opened leaves the polylines already shown as they were.
CReadResult ImportGisNetwork(CTrafficNetwork& network, const std::string& path);
