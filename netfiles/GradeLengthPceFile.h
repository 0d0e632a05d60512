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

// Every byte of the file for the network's table (CR LF line ends): a file that does not exist yet
// is made whole from the table; one that does is edited (EditGradeLengthPceText).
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
// `table` only when it succeeds; otherwise `error` says what is wrong. It reads the numbers as the
// formatted stream extraction does, which the file has always been read with: a token that is one
// number (ReadFiniteNumber, in its decimal forms) is that number; of any other the extraction
// reads what it can ("12.5" where a count stands gives 12, and ".5" is the next number).
std::string FormatGradeLengthPce(const std::vector<int>& keys, const CGradeLengthPceTable& table);
bool ParseGradeLengthPce(const std::string& text, std::vector<int>& keys, CGradeLengthPceTable& table,
                         std::string& error);

// Whether two tables have the same grades, as many rows each and as many values in each row, and
// as many column keys: an edit between them changes only numbers that stand in the file.
bool SamePceTableShape(const std::vector<int>& keysA, const CGradeLengthPceTable& a, const std::vector<int>& keysB,
                       const CGradeLengthPceTable& b);

// The file's text (`text`, as it is on the disk now) after an edit of the table in the PCE sheet,
// from `keysBefore`/`before` (the table as read) to `keysAfter`/`after`: exactly the numbers the
// edit changed (a column key, a row's length or value of a grade) are replaced, each where the
// reader takes it (a grade's rows where the file lists the grade first); every other byte stays
// as written: spacing, line ends, and values another program changed elsewhere. A number is
// written as the file's format writes it ("%4d", "%9g", "%5g" without their padding) when that
// reads back as the value, else in the fewest digits that do; one the file already holds as the
// value stays as written. False (`edited` then says nothing, and `problem`, GBK, names the line
// where it can) when the edit added or removed grades, rows or columns, or when a changed value
// cannot be found in the text because the text's shape differs from `before` up to its place
// (other counts, a grade it lacks, a token that is not one number, a text that ends before it):
// the caller decides what to do then.
bool EditGradeLengthPceText(const std::string& text, const std::vector<int>& keysBefore,
                            const CGradeLengthPceTable& before, const std::vector<int>& keysAfter,
                            const CGradeLengthPceTable& after, std::string& edited, std::string& problem);
