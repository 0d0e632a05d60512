/*
 * Prints a reader's problem to stderr before moving it, strings included, into the list.
 */
#include "netfiles/ReadProblemLog.h"

#include <iostream>
#include <utility>

void LogReadProblem(std::vector<CReadProblem>& problems, CReadProblem problem) {
  std::cerr << problem.file << ':' << problem.line << ':' << problem.column << ": " << problem.message << std::endl;
  problems.push_back(std::move(problem));
}
