#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

class CSpanEdit;

// The run inputs beside a network that name its elements by id (the zones of demand.dat,
// truck_demand.dat and socioeco.dat, the links of linktime.dat, the segments of incident.dat), as
// their readers read them, and the renaming a save writes into them when it numbers the elements
// anew: only the ids' texts change, every other byte stays.

// One id a file names an element by: where its text stands, and the id as the reader converts it.
struct CIdName {
  std::size_t begin = 0;
  std::size_t end = 0;
  int id = 0;
};

// The ids a save writes in place of the ids the files name elements by: each id that changes, with
// the id it becomes (storage follows the ids that change).
class CIdRenaming {
 public:
  void Add(int from, int to) { to_[from] = to; }
  bool IsEmpty() const { return to_.empty(); }
  bool Changes(int id) const { return to_.count(id) > 0; }
  // The id written for `id`: itself when it stays.
  int Of(int id) const {
    const auto it = to_.find(id);
    return it == to_.end() ? id : it->second;
  }
  // Every id that changes, with the id it becomes, in no order.
  const std::unordered_map<int, int>& Changed() const { return to_; }

 private:
  std::unordered_map<int, int> to_;
};

// The names of a file, in the order of the text, as far as its reader reads records whole (what it
// reads past a syntax error, or a record it drops half read, names nothing to the runs).
// incident.dat: the segment of each incident (CIncidentFileParser).
std::vector<CIdName> IncidentSegmentNames(std::string_view text);
// socioeco.dat: the origin and the destination zone of each traveller class (CSocioEcoParser).
std::vector<CIdName> TravellerClassZoneNames(std::string_view text);

// The ids `names` holds, each once, ascending.
std::vector<int> DistinctIds(const std::vector<CIdName>& names);

// Into `edit` (of the text the names were found in): each name `renaming` changes, written as the
// id it becomes.
void RenameIds(const std::vector<CIdName>& names, const CIdRenaming& renaming, CSpanEdit& edit);
