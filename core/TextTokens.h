#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text routines the file readers and writers share: token splitting with brace groups, splitting
// at a delimiter, reading a token as a number, the signed-byte name codes of element names, and
// rounding to the nearest integer.
// Free functions so that layers below the network model (time parsing) can use them too.

// The number a token stands for, when the whole token reads as one finite number in the "C"
// locale (strtod's forms: sign, digits, point, exponent; also its hexadecimal form); white space
// around it (a CR, a form feed a split at blanks and tabs leaves on it) does not count. False for
// an empty token, a token with anything after its number ("3e", "1,5", "12abc"), "inf" and "nan",
// and a number too large to be finite ("1e999"); `value` then says nothing. How the OD estimator
// reads varcov.dat and fmatrix.dat, and how the editors of those files tell a number.
bool ReadFiniteNumber(std::string_view token, double& value);

// Splits a line at blanks and tabs. "{...}" is one token holding the text between the braces
// (nested groups keep their braces); an empty group gives "NULL". Every token is trimmed.
void SplitBraceTokens(const std::string& line, std::vector<std::string>& out);

// As SplitBraceTokens, but only `delimiter` separates tokens; runs of it give no empty tokens.
void SplitByDelimiter(const std::string& text, char delimiter, std::vector<std::string>& out);

// Each byte of the (GBK) name as a signed value, "%d", joined with ",": "路网" -> "-62,-73,-51,-8".
std::string EncodeNameCodes(const std::string& name);

// Inverse of EncodeNameCodes: each code keeps its low 8 bits as one byte; a code of 0, or a token
// that is not a number, ends the name there. Names of any length decode.
std::string DecodeNameCodes(const std::string& codes);

// The first `listed` of the ids in order, as a message names them, then how many more: "3, 7 and
// 9", "3, 7, 9, 12, 15 and 4 more".
std::string ListFirstIds(const std::vector<long long>& ids, std::size_t listed = 5);
// The same for ids as a file writes them (a number past the range of its field keeps its digits).
std::string ListFirstIds(const std::vector<std::string>& ids, std::size_t listed = 5);
// The same lists for a Chinese sentence (GBK): "3, 7 和 9", "3, 7, 9, 12, 15 等". A unit (GBK),
// when given, follows the last id listed: "25200 和 26100 秒", "25200, 26100, 27000, 27900, 28800 秒等".
std::string ListFirstIdsGbk(const std::vector<long long>& ids, const std::string& unit = {}, std::size_t listed = 5);
std::string ListFirstIdsGbk(const std::vector<std::string>& ids, const std::string& unit = {}, std::size_t listed = 5);

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3). Values outside the int range
// and NaN give INT_MIN, as the x86 truncating conversion does.
int RoundToInt(double v);
