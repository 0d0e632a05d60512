#pragma once

#include <string>
#include <vector>

#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetwork.h"

// GradeLengthPCE.dat: the network's grade and length PCE table (column keys, and per grade the
// rows of a length and one value per column). It lives in the run's input folder, which the
// network knows only through its OD demand store; without one the functions below do nothing.
//
// Layout: the counts of grades, rows per grade and column keys ("%4d" each); the column keys
// ("%4d" each); then per grade in ascending order its key ("%4d") and its rows, each the length
// ("%9g"), three blanks and the values ("%5g" each). Lines end in CR LF. A number longer than its
// field that would touch the number before it is set apart by one blank.

// InputDirectory + "\GradeLengthPCE.dat"; empty when the network has no OD demand store.
std::string GradeLengthPceFilePath(const CTrafficNetwork& network);

// Saves the table through a temporary file renamed into place. Nothing to do (ok, no problems)
// without an OD demand store.
CWriteResult WriteGradeLengthPce(const CTrafficNetwork& network);
// Every byte WriteGradeLengthPce puts in the file for the network's table (CR LF line ends).
std::string GradeLengthPceBytes(const CTrafficNetwork& network);

// Reads the table of the run's input folder into the network. The document calls it right after
// CTrafficNetwork::SetOdDemand, when the run inputs become known: the PCE table saved with the run
// comes back. The file is read as whitespace-separated numbers, so line breaks do not matter; a
// grade that repeats keeps its first rows. A file that is malformed (a count that is missing,
// negative or not a number, a number missing or not a number, numbers left over after the last
// grade) leaves the network's table unchanged and is reported on stderr and in the result. A
// missing file, or no OD demand store, is not an error: result.opened is false and the table
// stays as it is.
CReadResult ReadGradeLengthPce(CTrafficNetwork& network);

// The file's text for a table, and the table of a file's text. The parse replaces `keys` and
// `table` only when it succeeds; otherwise `error` says what is wrong.
std::string FormatGradeLengthPce(const std::vector<int>& keys, const CGradeLengthPceTable& table);
bool ParseGradeLengthPce(const std::string& text, std::vector<int>& keys, CGradeLengthPceTable& table,
                         std::string& error);
