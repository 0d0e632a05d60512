#pragma once

#include <string>
#include <vector>

#include "netfiles/ReadResult.h"

class CLinkTimeTable;

// What the link travel-time file's parser does with what it reads: the time base, each record's
// length (by record position) and its values into the historical table (by the record's ID; a
// link the network file wrote with an id its read could not keep is named by that id here too,
// CTrafficNetwork::IdOfWritten). IDs outside the table's links have no place in the table: they
// are left out, with one problem per record. Values beyond the table's periods are left out quietly: the file holds the history of a
// longer part of the day than a run needs. A record with more values than the periods its file
// declares is at odds with its own file: one problem per record.
class CLinkTimeFileReading {
 public:
  CLinkTimeFileReading(CLinkTimeTable& table, std::string path);

  void SetTimeBase(const std::string& start, const std::string& periodCount, const std::string& periodLength);
  void BeginRecord(const std::string& id, const std::string& length, int line, int column);
  void AddValue(const std::string& value);

  std::vector<CReadProblem>& Problems() { return problems_; }

 private:
  // A problem at the current record: stderr's text and the user's (GBK, CReadProblem::reason).
  void Report(const std::string& message, const std::string& reason);

  CLinkTimeTable& table_;
  std::string path_;
  int written_ = -1;  // the record's ID as the file writes it
  int id_ = -1;       // the link it names
  bool idFits_ = false;
  int period_ = 0;
  long long declaredPeriods_ = 0;  // the time base's number of periods
  bool reportedBeyond_ = false;
  int line_ = 0;
  int column_ = 0;
  std::vector<CReadProblem> problems_;
};
