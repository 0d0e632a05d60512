#pragma once

#include <string>
#include <vector>

#include "netfiles/ReadResult.h"

// Keeps a problem that a reader's own checks found (an unknown or repeated id, a malformed table)
// and writes it to stderr as the runtime writes grammar errors: "file:line:column: message".
void LogReadProblem(std::vector<CReadProblem>& problems, CReadProblem problem);
