#pragma once

#include <array>
#include <cstdint>

// One bit per possible id of an element kind, set while some element holds the id. The editor
// takes the lowest free id of a kind (first free, then mark); deletes release it for reuse.
// A plain fixed-size value without pointers: taking and freeing ids never allocates.
class CNetworkIdPools {
 public:
  // Pool numbers; loaders have none (a loader's id is its node's id), hence the gap at 8.
  enum Pool : int {
    kNodes = 0, kLinks = 1, kSegments = 2, kLaneGroups = 3, kLanes = 4, kSensors = 5,
    kControlDevices = 6, kSignalControllers = 7, kZones = 9
  };
  static constexpr int kElementPoolSize = 800000;  // ids 0 .. 799,999
  static constexpr int kZonePoolSize = 99999;      // ids 0 .. 99,998

  CNetworkIdPools();
  // Every id of every pool free again.
  void Clear();

  // The smallest free id of the pool, -1 when every id is taken. Does not take it.
  int FirstFree(Pool pool);
  // Ids outside 0 .. size - 1 are ignored by both.
  void Mark(Pool pool, int id);
  void Release(Pool pool, int id);
  bool IsUsed(Pool pool, int id) const;
  static int PoolSize(Pool pool) { return pool == kZones ? kZonePoolSize : kElementPoolSize; }

  int FirstFreeNodeId() { return FirstFree(kNodes); }
  void MarkNodeId(int id) { Mark(kNodes, id); }
  void ReleaseNodeId(int id) { Release(kNodes, id); }
  int FirstFreeLinkId() { return FirstFree(kLinks); }
  void MarkLinkId(int id) { Mark(kLinks, id); }
  void ReleaseLinkId(int id) { Release(kLinks, id); }
  int FirstFreeSegmentId() { return FirstFree(kSegments); }
  void MarkSegmentId(int id) { Mark(kSegments, id); }
  void ReleaseSegmentId(int id) { Release(kSegments, id); }
  int FirstFreeLaneGroupId() { return FirstFree(kLaneGroups); }
  void MarkLaneGroupId(int id) { Mark(kLaneGroups, id); }
  void ReleaseLaneGroupId(int id) { Release(kLaneGroups, id); }
  int FirstFreeLaneId() { return FirstFree(kLanes); }
  void MarkLaneId(int id) { Mark(kLanes, id); }
  void ReleaseLaneId(int id) { Release(kLanes, id); }
  int FirstFreeSensorId() { return FirstFree(kSensors); }
  void MarkSensorId(int id) { Mark(kSensors, id); }
  void ReleaseSensorId(int id) { Release(kSensors, id); }
  int FirstFreeControlDeviceId() { return FirstFree(kControlDevices); }
  void MarkControlDeviceId(int id) { Mark(kControlDevices, id); }
  void ReleaseControlDeviceId(int id) { Release(kControlDevices, id); }
  int FirstFreeSignalControllerId() { return FirstFree(kSignalControllers); }
  void MarkSignalControllerId(int id) { Mark(kSignalControllers, id); }
  void ReleaseSignalControllerId(int id) { Release(kSignalControllers, id); }
  int FirstFreeZoneId() { return FirstFree(kZones); }
  void MarkZoneId(int id) { Mark(kZones, id); }
  void ReleaseZoneId(int id) { Release(kZones, id); }

 private:
  static constexpr int kWordBits = 64;
  static constexpr int kElementWords = (kElementPoolSize + kWordBits - 1) / kWordBits;
  static constexpr int kZoneWords = (kZonePoolSize + kWordBits - 1) / kWordBits;

  // One pool: the bits and the lowest word that may still hold a clear bit (every word below it
  // is full), so that handing out ids one after another does not rescan the full words.
  template <int Words>
  struct BitPool {
    std::array<std::uint64_t, Words> words{};
    int firstOpenWord = 0;
  };

  struct PoolView {
    std::uint64_t* words;
    int* firstOpenWord;
    int size;
  };
  PoolView View(Pool pool);

  std::array<BitPool<kElementWords>, 8> elementPools_;
  BitPool<kZoneWords> zonePool_;
};
