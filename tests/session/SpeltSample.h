#pragma once

// The sample (examples/sample) with some of its ids spelt otherwise than 0, 1, 2 ..., as a network
// file from another tool may spell them: the runs on it are compared with the runs on the same
// network saved (which numbers the elements so), by the tests and the benchmarks.

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/session/SampleSet.h"
#include "tests/support/TempFiles.h"

namespace session_test {

// Ids of the sample spelt otherwise: per file, each text (found once) and what replaces it.
struct Spelling {
  const char* name;
  std::vector<std::tuple<const char*, std::string, std::string>> edits;
  // A packet's destination, as est_packets.dat names it: the spelt node id and the saved one.
  std::pair<std::string, std::string> destination;
  // Per file, a text replaced wherever it stands (found at least once), after `edits`.
  std::vector<std::tuple<const char*, std::string, std::string>> everywhere = {};
};

// Segment 12 spelt 100,000 and sensors 3 and 4 spelt 5 and 9.
inline const Spelling kSensorsAndASegment{"segment 12 as 100,000, sensors 3 and 4 as 5 and 9",
                                          {{"sample.dat", "\n\t\t{12\t6\t1\t", "\n\t\t{100000\t6\t1\t"},
                                           {"sample.dat", "\t\t{3\t1.0000\t-1}", "\t\t{5\t1.0000\t-1}"},
                                           {"sample.dat", "\t\t{4\t0.9500\t-1}", "\t\t{9\t0.9500\t-1}"}},
                                          {}};

// Past 4,000,000: a destination node, a sensor's segment and a sensor's lane.
inline const Spelling kFarIds{"node 11 as 3,900,000, segment 17 as 4,100,000, lane 34 as 3,800,000",
                              {{"sample.dat", "\t{11\t5\t\"", "\t{3900000\t5\t\""},
                               {"sample.dat", "\t{16\t0\t10\t11\t\"", "\t{16\t0\t10\t3900000\t\""},
                               {"sample.dat", "\n\t\t{17\t0\t1\t", "\n\t\t{4100000\t0\t1\t"},
                               {"sample.dat", "\t{0\t0\t15.00\t17\t", "\t{0\t0\t15.00\t4100000\t"},
                               {"sample.dat", "{34\t0}", "{3800000\t0}"},
                               {"sample.dat", "{34\t37}", "{3800000\t37}"},
                               {"sample.dat", "{0\t1.0000\t34}", "{0\t1.0000\t3800000}"}},
                              {"\t3900000\t", "\t11\t"}};

// Ids the network cannot hold as written, each of an element whose lowest free id is its own in the
// sample: read, they give the sample's network itself. Negative: node 10 as -5, link 14 as -2,
// segments 0, 12 and 16 as -1, -7 and -6, lane group 24 as -5, lane 34 as -9, sensor 3 as -3 and
// control device 0 as -4, with what names them (linktime.dat's row of link 14, incident.dat's
// segment 16 too).
inline const Spelling kNegativeIds{"negative ids of every kind",
                                   {{"sample.dat", "\t{10\t0\t\"-67,-88", "\t{-5\t0\t\"-67,-88"},
                                    {"sample.dat", "\t{15\t0\t9\t10\t\"", "\t{15\t0\t9\t-5\t\""},
                                    {"sample.dat", "\t{16\t0\t10\t11\t\"", "\t{16\t0\t-5\t11\t\""},
                                    {"sample.dat", "\t{18\t2\t10\t6\t\"", "\t{18\t2\t-5\t6\t\""},
                                    {"sample.dat", "\t{14\t0\t8\t9\t\"", "\t{-2\t0\t8\t9\t\""},
                                    {"sample.dat", "\n\t\t{0\t5\t1\t", "\n\t\t{-1\t5\t1\t"},
                                    {"sample.dat", "{2\t0\t30.00\t0\t", "{2\t0\t30.00\t-1\t"},
                                    {"sample.dat", "\n\t\t{12\t6\t1\t", "\n\t\t{-7\t6\t1\t"},
                                    {"sample.dat", "\n\t\t{16\t0\t1\t", "\n\t\t{-6\t0\t1\t"},
                                    {"sample.dat", "\t\t\t{24\t0.55000", "\t\t\t{-5\t0.55000"},
                                    {"sample.dat", "{34\t0}", "{-9\t0}"},
                                    {"sample.dat", "{34\t37}", "{-9\t37}"},
                                    {"sample.dat", "{0\t1.0000\t34}", "{0\t1.0000\t-9}"},
                                    {"sample.dat", "\t\t{3\t1.0000\t-1}", "\t\t{-3\t1.0000\t-1}"},
                                    {"sample.dat", "\t\t{0\t1\t-1}", "\t\t{-4\t1\t-1}"},
                                    {"linktime.dat", "\t14 1 ", "\t-2 1 "},
                                    {"incident.dat", "\t16\t27600", "\t-6\t27600"}},
                                   {}};

// Zone 2 as -3, with what names it: its nodes 5 and 7, the OD pairs of the demand files (the runs
// read truck_demand.dat's by position, after demand.dat's) and the traveller classes.
inline const Spelling kNegativeZone{
    "zone 2 as -3",
    {{"sample.dat", "\t{ 2\t\"", "\t{ -3\t\""},
     {"sample.dat", "\"\t2\t600\t-380\t", "\"\t-3\t600\t-380\t"},
     {"sample.dat", "\"\t2\t1200\t-380\t", "\"\t-3\t1200\t-380\t"}},
    {},
    {{"demand.dat", "{2 ", "{-3 "},       {"demand.dat", "{0 2 ", "{0 -3 "},       {"demand.dat", "{1 2 ", "{1 -3 "},
     {"truck_demand.dat", "{2 ", "{-3 "}, {"truck_demand.dat", "{0 2 ", "{0 -3 "}, {"truck_demand.dat", "{1 2 ", "{1 -3 "},
     {"socioeco.dat", "\n2 ", "\n-3 "},   {"socioeco.dat", "\n0 2 ", "\n0 -3 "},   {"socioeco.dat", "\n1 2 ", "\n1 -3 "}}};

// Link 4 as -4, with what names it: signal.txt's turns from it and linktime.dat's row.
inline const Spelling kNegativeLink{"link 4 as -4",
                                    {{"sample.dat", "\t{4\t5\t3\t2\t\"", "\t{-4\t5\t3\t2\t\""},
                                     {"linktime.dat", "\t4 1 ", "\t-4 1 "}},
                                    {},
                                    {{"signal.txt", "{4\t", "{-4\t"}}};

// Segment 16 as -6, with incident.dat's incident on it.
inline const Spelling kNegativeSegment{"segment 16 as -6",
                                       {{"sample.dat", "\n\t\t{16\t0\t1\t", "\n\t\t{-6\t0\t1\t"},
                                        {"incident.dat", "\t16\t27600", "\t-6\t27600"}},
                                       {}};

// The spelling's edits of the network file and signal.txt, and of `file` alone among the run inputs.
inline Spelling SpeltOnlyIn(const Spelling& spelling, const std::string& file) {
  Spelling only{spelling.name, {}, spelling.destination};
  const auto kept = [&](const char* name) { return name == file || std::string(name) == "sample.dat" || std::string(name) == "signal.txt"; };
  for (const auto& edit : spelling.edits)
    if (kept(std::get<0>(edit))) only.edits.push_back(edit);
  for (const auto& edit : spelling.everywhere)
    if (kept(std::get<0>(edit))) only.everywhere.push_back(edit);
  return only;
}

// Link 18 as the largest id a file can write, past the links' number (the runs address links by
// id), with linktime.dat's row of it.
inline const Spelling kFarLink{"link 18 as 2147483647",
                               {{"sample.dat", "\t{18\t2\t10\t6\t\"", "\t{2147483647\t2\t10\t6\t\""},
                                {"linktime.dat", "\t18 1 ", "\t2147483647 1 "}},
                               {}};

// Ids an earlier element of the kind holds, each of an element nothing names by id: link 17 as
// 16, segment 13 as 12, lane group 25 as 24, sensor 4 as 3 and control device 2 as 1.
inline const Spelling kRepeatedIds{"ids repeated in every kind nothing names",
                                   {{"sample.dat", "\t{17\t1\t4\t9\t\"", "\t{16\t1\t4\t9\t\""},
                                    {"sample.dat", "\n\t\t{13\t6\t1\t", "\n\t\t{12\t6\t1\t"},
                                    {"sample.dat", "\t\t\t{25\t0.55000", "\t\t\t{24\t0.55000"},
                                    {"sample.dat", "\t\t{4\t0.9500\t-1}", "\t\t{3\t0.9500\t-1}"},
                                    {"sample.dat", "\t\t{2\t4\t8}", "\t\t{1\t4\t8}"}},
                                   {}};

// The text of the sample's `file` spelt as the spelling spells it (unchanged for a file it leaves).
inline std::string Spelt(const Spelling& spelling, const std::string& file, std::string text) {
  for (const auto& [name, from, to] : spelling.edits) {
    if (name != file) continue;
    const std::size_t at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
      throw std::runtime_error(file + " does not hold \"" + from + "\" once");
    text.replace(at, from.size(), to);
  }
  for (const auto& [name, from, to] : spelling.everywhere) {
    if (name != file) continue;
    std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error(file + " does not hold \"" + from + "\"");
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  }
  return text;
}

// The sample's files the spelling edits, edited (for SampleSet's `extraFiles`).
inline std::vector<std::pair<std::string, std::string>> SpeltFiles(const Spelling& spelling) {
  std::map<std::string, std::string> texts;
  for (const auto* edits : {&spelling.edits, &spelling.everywhere})
    for (const auto& edit : *edits) texts[std::get<0>(edit)];
  for (auto& [file, text] : texts) text = Spelt(spelling, file, test_files::ReadBytes(SampleFolder() / file));
  return {texts.begin(), texts.end()};
}

}  // namespace session_test
