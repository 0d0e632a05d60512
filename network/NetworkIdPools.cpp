/*
 * Tracks which ids are taken, one bit per id in 64-bit words. Taking an id needs two steps,
 * FirstFree and then Mark; asking twice without marking yields the same id. FirstFree, Mark and
 * Release reach their pool through View, which hides the difference between the two pool sizes.
 */
#include "network/NetworkIdPools.h"

#include <bit>
#include <cassert>

CNetworkIdPools::CNetworkIdPools() = default;

void CNetworkIdPools::Clear() {
  for (auto& pool : elementPools_) {
    pool.words.fill(0);
    pool.firstOpenWord = 0;
  }
  zonePool_.words.fill(0);
  zonePool_.firstOpenWord = 0;
}

CNetworkIdPools::PoolView CNetworkIdPools::View(Pool pool) {
  if (pool == kZones) return {zonePool_.words.data(), &zonePool_.firstOpenWord, kZonePoolSize};
  assert(pool >= kNodes && pool <= kSignalControllers);
  auto& p = elementPools_[static_cast<std::size_t>(pool)];
  return {p.words.data(), &p.firstOpenWord, kElementPoolSize};
}

int CNetworkIdPools::FirstFree(Pool pool) {
  const PoolView v = View(pool);
  const int wordCount = (v.size + kWordBits - 1) / kWordBits;
  int w = *v.firstOpenWord;
  while (w < wordCount && v.words[w] == ~std::uint64_t{0}) ++w;
  *v.firstOpenWord = w;
  if (w == wordCount) return -1;
  // The trailing ones are the taken ids before the first clear bit: word 1 holding binary 0111
  // gives 64 + 3 = 67.
  const int id = w * kWordBits + std::countr_one(v.words[w]);
  // The last word may have bits beyond the pool's size; those ids do not exist.
  return id < v.size ? id : -1;
}

void CNetworkIdPools::Mark(Pool pool, int id) {
  const PoolView v = View(pool);
  if (id < 0 || id >= v.size) return;
  v.words[id / kWordBits] |= std::uint64_t{1} << (id % kWordBits);
}

void CNetworkIdPools::Release(Pool pool, int id) {
  const PoolView v = View(pool);
  if (id < 0 || id >= v.size) return;
  const int w = id / kWordBits;
  v.words[w] &= ~(std::uint64_t{1} << (id % kWordBits));
  // Keeps every word below the hint full; otherwise FirstFree would pass over the id just
  // released.
  if (w < *v.firstOpenWord) *v.firstOpenWord = w;
}

bool CNetworkIdPools::IsUsed(Pool pool, int id) const {
  const std::uint64_t* words = pool == kZones ? zonePool_.words.data()
                                              : elementPools_[static_cast<std::size_t>(pool)].words.data();
  if (id < 0 || id >= PoolSize(pool)) return false;
  return (words[id / kWordBits] >> (id % kWordBits)) & 1u;
}
