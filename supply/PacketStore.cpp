/*
 * Keeps the run's packets in one list in departure order, with an index by id for direct lookup.
 * Packets live in fixed-size blocks whose slots are recycled through a free list, so a packet
 * keeps its address for as long as it is stored. Entering a packet takes a slot, links it into the
 * list and indexes it; removal goes through Destroy, which first has the packet's holder let go.
 * Searches and window selections sort the list first if it is flagged out of order, and selections
 * return iterators over the live list rather than copies.
 */
#include "supply/PacketStore.h"

#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/TimeInterval.h"
#include "platform/CLocale.h"
#include "platform/CRand.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"

namespace {

// Iterator over [first, last) of the store's main list.
class CPacketRangeIterator final : public CIterator<CPacket> {
 public:
  // Holds list positions, not packets: removing the packet at one of these positions invalidates
  // the iterator.
  CPacketRangeIterator(CPacketStore::Position first, CPacketStore::Position last)
      : first_(first), last_(last), current_(first) {}
  void First() override { current_ = first_; }
  // Makes no check for the end, so IsDone must be tested before each step.
  void Next() override { ++current_; }
  bool IsDone() const override { return current_ == last_; }
  CPacket* CurrentItem() const override { return current_ == last_ ? nullptr : &*current_; }
  CPacketStore::Position Start() const { return first_; }

 private:
  CPacketStore::Position first_;
  CPacketStore::Position last_;
  CPacketStore::Position current_;
};

// The framework's error box for a failure the store caught.
void ReportFailure(const char* what) {
  platform::UserDialogs().MessageBox(what, "Corvane", platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}

}  // namespace

CPacketStore::CPacketStore() { index_.reserve(100); }

// Holders must drop their packets while the blocks still exist.
CPacketStore::~CPacketStore() { Clear(); }

CPacket& CPacketStore::Allocate(const CPacket& attributes) {
  if (free_.empty()) {
    // The free list keeps room for every packet of every block, made as the block is: a packet
    // destroyed (as the store lets its packets go) never waits on an allocation.
    std::unique_ptr<CPacket[]> made = std::make_unique<CPacket[]>(kBlockSize);
    // Reserving before the block is added means that a failed allocation leaves no block whose
    // slots are missing from the free list.
    free_.reserve((blocks_.size() + 1) * kBlockSize);
    blocks_.push_back(std::move(made));
    CPacket* block = blocks_.back().get();
    // Filled from the back, so that slots are handed out from block[0] upwards.
    for (std::size_t i = kBlockSize; i-- > 0;) {
      block[i].place.generation = 1;
      free_.push_back(&block[i]);
    }
  }
  CPacket& packet = *free_.back();
  free_.pop_back();
  packet = attributes;
  return packet;
}

void CPacketStore::Enter(CPacket& packet) {
  // With a duplicate id the newest packet takes over the entry; the older one stays in the list
  // but is no longer found by id.
  index_[packet.Id] = &packet;
  if (packet.Id >= largestId_) largestId_ = packet.Id;
}

void CPacketStore::Destroy(CPacket& packet) {
  // The holder comes first because DropPacket may throw: the packet is then still listed and
  // indexed, and the removal can be tried again.
  if (packet.place.holder != nullptr) packet.place.holder->DropPacket(packet);
  const auto it = index_.find(packet.Id);
  // A later packet entered under the same id keeps its entry.
  if (it != index_.end() && it->second == &packet) index_.erase(it);
  main_.erase(main_.iterator_to(packet));
  ++packet.place.generation;
  packet.place.departureMoved = false;
  packet = CPacket();
  // The next Allocate takes this very slot, so a pointer kept to a removed packet may soon show a
  // different one.
  free_.push_back(&packet);
}

// Slots return to the free list and the blocks stay allocated for reuse.
void CPacketStore::Clear() {
  while (!main_.empty()) {
    CPacket& packet = main_.front();
    try {
      Destroy(packet);
    } catch (const std::exception& e) {
      ReportFailure(e.what());
      packet.place.holder = nullptr;  // the holder failed to let go: forget it rather than loop
    }
  }
  index_.clear();
  snapshot_.clear();
  largestId_ = 0;
}

void CPacketStore::AppendPacket(const CPacket& packet) {
  CPacket& stored = Allocate(packet);
  main_.push_back(stored);
  Enter(stored);
}

// Inserts before the position, which must keep the list in departure order, as nothing is sorted
// or flagged here. In an empty list the position given is ignored.
CPacketStore::Position CPacketStore::InsertPacketAt(Position position, const CPacket& packet) {
  CPacket& stored = Allocate(packet);
  const Position at = main_.insert(main_.empty() ? main_.end() : position, stored);
  Enter(stored);
  return at;
}

// The direction decides the place among equal times. With departures 10, 20, 20, 30 and a new 20,
// searching forward from the start gives the first 20 (insert before its equals), searching
// backward from the end gives the 30 (insert after them). A forward hint must not lie beyond the
// right place, nor a backward hint before it.
CPacketStore::Position CPacketStore::FindInsertPosition(Position hint, const CPacket& packet, bool forward) {
  EnsureDepartureOrder();
  const double d = packet.DepartureTime;
  if (forward) {
    for (Position p = hint; p != main_.end(); ++p)
      if (!(p->DepartureTime < d)) return p;
    return main_.end();
  }
  Position p = hint;
  if (p == main_.end()) {
    if (main_.empty()) return p;
    --p;
  }
  for (;;) {
    if (p->DepartureTime <= d) return std::next(p);
    if (p == main_.begin()) return p;
    --p;
  }
}

void CPacketStore::SortByDeparture() {
  orderDirty_ = false;
  // The list sort is stable and only relinks nodes: packets with equal times keep their order, and
  // positions held by callers stay valid.
  main_.sort([](const CPacket& a, const CPacket& b) { return a.DepartureTime < b.DepartureTime; });
}

CPacket* CPacketStore::FindPacket(int id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : it->second;
}

void CPacketStore::RemovePacket(int id) {
  CPacket* packet = FindPacket(id);
  if (packet == nullptr) return;
  try {
    Destroy(*packet);
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  }
}

void CPacketStore::RemovePackets(const std::vector<int>& ids) {
  for (int id : ids) RemovePacket(id);
}

CPacketStore::Position CPacketStore::RemovePacketsInWindow(const unsigned& start, const unsigned& end) {
  EnsureDepartureOrder();
  const CPacketWindow window{start, end};
  for (Position p = main_.begin(); p != main_.end();) {
    // Steps on before Destroy unlinks the packet, which would invalidate p.
    CPacket& packet = *p++;
    if (!window.Contains(packet.DepartureTime) || index_.find(packet.Id) == index_.end()) continue;
    try {
      Destroy(packet);
    } catch (const std::exception& e) {
      ReportFailure(e.what());
      break;
    }
  }
  return main_.end();
}

// Expects first to be a packet inside the window, since std::next(last) must be valid even when no
// other packet matches.
std::unique_ptr<CIterator<CPacket>> CPacketStore::SelectFrom(const CPacketWindow& window, Position first) {
  Position last = first;
  for (Position p = first; p != main_.end(); ++p) {
    if (window.Contains(p->DepartureTime)) {
      last = p;
    } else if (p->DepartureTime > window.end) {
      break;
    }
  }
  return std::make_unique<CPacketRangeIterator>(first, std::next(last));
}

std::unique_ptr<CIterator<CPacket>> CPacketStore::SelectPacketsInWindow(const CPacketWindow& window) {
  EnsureDepartureOrder();
  for (Position p = main_.begin(); p != main_.end(); ++p)
    if (window.Contains(p->DepartureTime)) return SelectFrom(window, p);
  // No match gives null, not an empty iterator, so callers must check.
  return nullptr;
}

std::unique_ptr<CIterator<CPacket>> CPacketStore::SelectPacketsInWindowFrom(const CPacketWindow& window,
                                                                            Position hint) {
  if (main_.empty()) return nullptr;
  EnsureDepartureOrder();
  if (hint == main_.end()) return SelectPacketsInWindow(window);
  if (window.Contains(hint->DepartureTime)) {
    // The window may begin before the hint: the list is in departure order, so its first packet
    // is found by stepping back.
    Position first = hint;
    while (first != main_.begin() && window.Contains(std::prev(first)->DepartureTime)) --first;
    return SelectFrom(window, first);
  }
  // A departure equal to window.start counts as before the window, while one equal to window.end
  // is not yet past it.
  if (hint->DepartureTime <= window.start) {
    for (Position p = hint; p != main_.end(); ++p) {
      if (window.Contains(p->DepartureTime)) return SelectFrom(window, p);
      if (p->DepartureTime > window.end) return nullptr;
    }
    return nullptr;
  }
  // The hint departs after the window: the window's packets lie before it.
  Position p = hint;
  // Ends as the earliest match. With departures 100, 200, 300, 400, a window from 150 to 350 and
  // the hint at 400, the walk passes 300 and 200 and stops at 100, so the selection is 200 and
  // 300.
  Position first = main_.end();
  while (p != main_.begin()) {
    --p;
    if (window.Contains(p->DepartureTime)) {
      first = p;
    } else if (p->DepartureTime <= window.start) {
      break;
    }
  }
  return first == main_.end() ? nullptr : SelectFrom(window, first);
}

CPacketStore::Position CPacketStore::RangeStart(const CIterator<CPacket>& range) {
  // The cast is unchecked: the range must come from one of the store's own selections.
  return static_cast<const CPacketRangeIterator&>(range).Start();
}

void CPacketStore::EnsureDepartureOrder() {
  if (!orderDirty_) return;
  orderDirty_ = false;
  SortByDeparture();
}

CWriteResult CPacketStore::WriteSnapshotForWindow(const CTimeInterval& window, const std::string& path) {
  platform::Srand(static_cast<unsigned>(std::time(nullptr)));
  // The record carries the time of the window's end.
  return WriteSnapshot(window.GetEnd().GetSecondsOfDay(), path);
}

CWriteResult CPacketStore::WriteSnapshot(int t, const std::string& path) const {
  std::error_code error;
  const auto size = std::filesystem::file_size(platform::ToLocalPath(path), error);
  // A file whose size can't be read, such as one not yet created, counts as empty and gets the
  // heading; later snapshots are appended without it.
  const bool empty = error || size == 0;
  std::string text;
  if (empty) text = "# time(seconds since midnight)\n# {\n#\t{ packet attributes }\n# }\n";
  platform::AppendFormatC(text, "%d\n{\n", t);
  for (const CPacket& packet : snapshot_) packet.FormatRecord(text);
  text += "}\n\n";
  return AppendRecordTo(path, text);
}
