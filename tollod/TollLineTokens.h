#pragma once

#include <string_view>
#include <vector>

// The token rules the toll files share (station table, vehicle records, avg_tt.dat).
//
// SplitTollTokens splits a line at blanks and tabs into views of the line: a "{...}" group is
// one token holding its inner text (nested groups keep their braces, a group never closed runs
// to the end of the line, an empty group gives "NULL"), and every token is trimmed of white
// space. The two bytes of a GBK character are never taken apart, so a station name whose second
// byte happens to be '{' or '}' stays whole.
void SplitTollTokens(std::string_view line, std::vector<std::string_view>& out);

// The text without white space (blank, tab, CR, LF, VT, FF) at either end.
std::string_view TrimTollText(std::string_view text);

// A decimal number read as the C library's atol reads it on the files' home platform: an
// optional sign and the digits that follow, 0 when there are none, saturated at the 32-bit range.
int ReadTollInteger(std::string_view token);

// Splits `text` at `delimiter`, runs of it giving no empty parts; at most `capacity` parts are
// stored. Gives the number of parts found (which may exceed capacity).
int SplitTollFields(std::string_view text, char delimiter, std::string_view* parts, int capacity);
