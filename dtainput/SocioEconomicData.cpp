/*
 * Keeps the traveller classes of one OD interval in memory and draws random travellers from them.
 * GetShare and SampleTravellers both go through Hold, which calls Read when the interval changes,
 * and then through RecordsOf, which finds a pair's records by an index built on demand. Whatever
 * changes records_ must mark that index stale. Drawn travellers stay in samples_, which the
 * returned iterator walks, so the store must outlive it.
 */
#include "dtainput/SocioEconomicData.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "CSocioEcoLexer.hpp"
#include "CSocioEcoParser.hpp"
#include "dtainput/DemandLimits.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "network/TrafficNetwork.h"
#include "platform/Path.h"

namespace {

// The code is the word's position in the list, so reordering a list changes the codes. In the
// second list "VI" gives 2, and an unlisted word gives the list's length, 5.
std::int16_t CodeOf(const std::string& word, std::initializer_list<const char*> words) {
  std::int16_t code = 0;
  for (const char* w : words) {
    if (word == w) return code;
    ++code;
  }
  return code;  // any other word
}

}  // namespace

std::vector<std::int16_t> TravellerCodes(const std::string& first, const std::string& second,
                                         const std::string& third) {
  return {CodeOf(first, {"WO", "LE"}), CodeOf(second, {"NI", "IV", "VI", "HV", "IH"}), CodeOf(third, {"L", "M"})};
}

const CSocioEcoRecord* PickTravellerClass(const std::vector<const CSocioEcoRecord*>& classes, double u) {
  double c = 0.0;
  for (const CSocioEcoRecord* r : classes) {
    // With shares 0.5 and 0.3, u = 0.6 misses (0, 0.5] and falls in (0.5, 0.8], the second class;
    // u = 0.9 passes both and takes the last. A share of 0 makes an empty band.
    if (c < u && u <= c + r->Share) return r;
    c += r->Share;
  }
  return classes.empty() ? nullptr : classes.back();
}

CSocioEconomicData::CSocioEconomicData() { random_.ResetSeed(); }
CSocioEconomicData::~CSocioEconomicData() = default;

bool CSocioEconomicData::Read(const Interval& interval, CReadResult* result) {
  Clear();
  const std::string path = params_ != nullptr ? params_->InputPath("socioeco.dat") : std::string();
  CReadResult r;
  if (path.empty()) {
    r.status = ReadStatus::Stopped;
    r.problems.push_back({"socioeco.dat", 0, 0, CDtaParams::MissingFolderText("InputDirectory", "no traveller classes are read")});
  } else {
    r = ReadInputFile<CSocioEcoLexer, CSocioEcoParser>(path, [&](CSocioEcoParser& p) {
      p.SetTarget(this);
      p.ParseSocioEcoFile(interval.first, interval.second);
    });
    // Ids are rewritten before any lookup; Clear left the pair index stale, so it is built from
    // the new ids.
    if (network_ != nullptr)
      for (CSocioEcoRecord& record : records_) {
        record.Origin = network_->IdOfWritten(ENetworkElementKind::kZone, record.Origin);
        record.Destination = network_->IdOfWritten(ENetworkElementKind::kZone, record.Destination);
      }
  }
  // Kept even when the read fails, so Hold does not try the file again for the same interval.
  interval_ = interval;
  // A missing file is no problem: every traveller is of the default class.
  if (!told_ && r.opened && !r.problems.empty()) {
    ReportReadProblems(feedback_, r);
    told_ = true;
  }
  if (result) *result = std::move(r);
  return !records_.empty();
}

void CSocioEconomicData::AddRecord(int origin, int destination, const std::vector<std::int16_t>& codes,
                                   double share) {
  records_.push_back({origin, destination, share, codes});
  byPairCurrent_ = false;
}

void CSocioEconomicData::Clear() {
  // GetShare for another interval also ends up here, so finish walking a drawn sample before
  // asking for one.
  records_.clear();
  samples_.clear();
  byPairCurrent_ = false;
}

void CSocioEconomicData::Hold(const Interval& interval) {
  if (interval == interval_) return;
  loaded_ = Read(interval);
}

const std::vector<std::size_t>& CSocioEconomicData::RecordsOf(int origin, int destination) {
  if (!byPairCurrent_) {
    byPair_.clear();
    // Positions stay valid when records_ reallocates, where pointers would not.
    for (std::size_t i = 0; i < records_.size(); ++i) {
      byPair_[{records_[i].Origin, records_[i].Destination}].push_back(i);
    }
    byPairCurrent_ = true;
  }
  static const std::vector<std::size_t> none;
  const auto it = byPair_.find({origin, destination});
  return it == byPair_.end() ? none : it->second;
}

double CSocioEconomicData::GetShare(int origin, int destination, const Interval& interval,
                                    const std::vector<std::int16_t>& codes) {
  Hold(interval);
  for (std::size_t i : RecordsOf(origin, destination)) {
    if (records_[i].Codes == codes) return records_[i].Share;
  }
  return 0.0;
}

std::unique_ptr<CTravellerSampleIterator> CSocioEconomicData::SampleTravellers(int origin, int destination,
                                                                             const Interval& interval, int count) {
  samples_.clear();
  Hold(interval);
  if (!loaded_) {
    // The single default record replaces the whole list, so each pair asked for while loaded_ is
    // false gets its own.
    records_.clear();
    AddRecord(origin, destination, {0, 0, 0}, 1.0);
  }
  // A pair without records of its own is all of the default class.
  static const CSocioEcoRecord kDefaultClass{0, 0, 1.0, {0, 0, 0}};
  std::vector<const CSocioEcoRecord*> classes;
  // These pointers hold only while records_ is unchanged, which the draws below respect.
  for (std::size_t i : RecordsOf(origin, destination)) classes.push_back(&records_[i]);
  if (classes.empty()) classes.push_back(&kDefaultClass);

  // The count is the generator's, checked against the ceiling of an OD cell; the reservation
  // never goes past the ceiling whatever a caller asks.
  samples_.reserve(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(kMaxVehiclesPerOdCell))));
  // One random number per traveller, even with a single class.
  for (int n = 0; n < count; ++n) {
    const CSocioEcoRecord* chosen = PickTravellerClass(classes, random_.Uniform());
    samples_.push_back({chosen->Share, chosen->Codes});
  }
  // Taken after the last push_back, since growth past the reservation would invalidate earlier
  // iterators.
  return std::make_unique<CTravellerSampleIterator>(samples_.cbegin(), samples_.cend());
}
