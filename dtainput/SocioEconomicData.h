#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Iterator.h"
#include "core/RandomStream.h"
#include "netfiles/ReadResult.h"

class CDtaParams;
class CRunFeedback;
class CTrafficNetwork;

// One traveller class of an OD pair in an OD interval: three codes and the share of the pair's
// travellers in the class. The codes come from the three words of a record of socioeco.dat:
//   first   "WO" 0, "LE" 1, any other word 2
//   second  "NI" 0, "IV" 1, "VI" 2, "HV" 3, "IH" 4, any other word 5
//   third   "L" 0, "M" 1, any other word 2
// (letter case counts). The packet generator copies them into the packet's traveller attributes.
struct CSocioEcoRecord {
  int Origin = 0;
  int Destination = 0;
  double Share = 0.0;
  std::vector<std::int16_t> Codes;
};

// One drawn traveller: its class's share and codes.
struct CTravellerSample {
  double Share = 0.0;
  std::vector<std::int16_t> Codes;

  bool operator==(const CTravellerSample&) const = default;
};

// The three codes of a record's words.
std::vector<std::int16_t> TravellerCodes(const std::string& first, const std::string& second,
                                         const std::string& third);

// Which of `classes` a draw u in (0, 1] selects: the first whose share band (c, c + share] holds
// u, counting c up from 0 in order; the last one when u lies past every band (shares that add up
// to less than 1 lose no traveller). Null for no classes.
const CSocioEcoRecord* PickTravellerClass(const std::vector<const CSocioEcoRecord*>& classes, double u);

// Walks the travellers of the last draw; valid until the next draw.
class CTravellerSampleIterator final
    : public CRangeIterator<const CTravellerSample, std::vector<CTravellerSample>::const_iterator> {
 public:
  using CRangeIterator::CRangeIterator;
  // A copy of the current traveller (an empty one at the end).
  CTravellerSample CurrentSample() const { return IsDone() ? CTravellerSample() : *CurrentItem(); }
};

// The traveller make-up of the demand: for an OD pair and an OD interval, the traveller classes
// of socioeco.dat in the input folder. Only the records of one interval are held; asking for
// another interval reads the file again. Travellers of a pair without records (no file, no
// records of the interval, or none of the pair) all get the codes 0, 0, 0.
class CSocioEconomicData {
 public:
  using Interval = std::pair<int, int>;  // start, end: seconds since midnight

  // The random stream is seeded from the clock (RandomStream().SetSeed for repeatable draws).
  CSocioEconomicData();
  virtual ~CSocioEconomicData();

  void SetParams(const CDtaParams* params) { params_ = params; }
  // The network whose zones the records name: a zone its file wrote with an id its read could not
  // keep is named by that id here too (CTrafficNetwork::IdOfWritten). May be null.
  void SetNetwork(const CTrafficNetwork* network) { network_ = network; }
  // Where the reads made during a run tell their problems (once per store: every OD interval reads
  // the same file); may be null.
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }

  virtual int GetRecordCount() const { return static_cast<int>(records_.size()); }
  virtual int GetCodeCount() const { return 3; }
  virtual int GetCodeValueCount(std::int16_t codeIndex) const { return codeIndex == 1 ? 5 : 3; }
  // The share of the first record of the pair with exactly these codes, 0 when there is none;
  // reads the interval's records first when another interval is held.
  virtual double GetShare(int origin, int destination, const Interval& interval,
                          const std::vector<std::int16_t>& codes);
  // Draws `count` travellers of the pair in the interval (reading the interval's records first
  // when another interval is held), each by its class's share; never fewer than `count`.
  virtual std::unique_ptr<CTravellerSampleIterator> SampleTravellers(int origin, int destination,
                                                                     const Interval& interval, int count);

  // Replaces the held records by those of the interval in InputDirectory\socioeco.dat; true when
  // there is at least one. Problems go to stderr and, when asked, into `result`. Nothing is read
  // while the input folder is not set.
  bool Read(const Interval& interval, CReadResult* result = nullptr);
  void AddRecord(int origin, int destination, const std::vector<std::int16_t>& codes, double share);
  // Empties the records and the samples.
  void Clear();

  const std::vector<CSocioEcoRecord>& GetRecords() const { return records_; }
  const std::vector<CTravellerSample>& GetSamples() const { return samples_; }
  const Interval& GetInterval() const { return interval_; }
  bool IsLoaded() const { return loaded_; }
  CRandomStream& RandomStream() { return random_; }

 private:
  // Reads the interval's records unless they are held.
  void Hold(const Interval& interval);
  // The records of a pair in file order.
  const std::vector<std::size_t>& RecordsOf(int origin, int destination);

  const CDtaParams* params_ = nullptr;
  const CTrafficNetwork* network_ = nullptr;
  CRunFeedback* feedback_ = nullptr;
  bool told_ = false;  // the file's problems were told the watcher
  bool loaded_ = false;
  Interval interval_{0, 0};
  std::vector<CSocioEcoRecord> records_;
  std::vector<CTravellerSample> samples_;
  CRandomStream random_;
  // Pair -> positions in records_, built when first asked after the records changed.
  std::map<std::pair<int, int>, std::vector<std::size_t>> byPair_;
  bool byPairCurrent_ = false;
};
