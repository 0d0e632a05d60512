#pragma once

#include <string_view>
#include <vector>

#include "dtainput/IdNames.h"

// linktime.dat names links by id (each record's ID, as CLinkTimeParser reads it: after the time
// base and "{", records of the link, its type, its length and its times): the record of every link
// the reader begins, in the order of the text (dtainput/IdNames.h).
std::vector<CIdName> LinkTimeLinkNames(std::string_view text);
