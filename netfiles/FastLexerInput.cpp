#include "netfiles/FastLexerInput.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace {

constexpr std::size_t kBlock = 1 << 16;

}  // namespace

CStreamInputBuffer::CStreamInputBuffer(std::istream& input) : window_(kBlock) {
  if (input) source_ = input.rdbuf();
  exhausted_ = source_ == nullptr;
}

void CStreamInputBuffer::reset() {
  nMarkers = 0;
  position_ = 0;
}

int CStreamInputBuffer::getChar() {
  const int c = LA(1);
  if (c != EOF) consume();
  return c;
}

int CStreamInputBuffer::LoadAndLook(std::size_t at) {
  while (at >= end_ && !exhausted_) {
    // What lies before the next character is no longer needed unless a mark may rewind to it.
    if (nMarkers == 0 && position_ > 0) {
      std::memmove(window_.data(), window_.data() + position_, end_ - position_);
      end_ -= position_;
      at -= position_;
      discarded_ += position_;
      position_ = 0;
    }
    if (window_.size() - end_ < kBlock) window_.resize(std::max(window_.size() * 2, end_ + kBlock));
    const std::streamsize got =
        source_->sgetn(window_.data() + end_, static_cast<std::streamsize>(window_.size() - end_));
    if (got <= 0) {
      exhausted_ = true;
    } else {
      end_ += static_cast<std::size_t>(got);
    }
  }
  return at < end_ ? static_cast<unsigned char>(window_[at]) : EOF;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Free blocks of one thread, linked through their first bytes. Blocks come in slabs that live as
// long as the thread: the pool holds at most as many tokens as were ever alive at once.
struct TokenPool {
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kBlockSize =
      (sizeof(CPooledToken) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  static constexpr std::size_t kSlabBlocks = 4096;

  FreeBlock* free = nullptr;
  std::vector<std::unique_ptr<std::max_align_t[]>> slabs;

  void* Take() {
    if (free == nullptr) Grow();
    FreeBlock* block = free;
    free = block->next;
    return block;
  }
  void Give(void* block) {
    auto* b = static_cast<FreeBlock*>(block);
    b->next = free;
    free = b;
  }
  void Grow() {
    const std::size_t words = kBlockSize / sizeof(std::max_align_t) * kSlabBlocks;
    slabs.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(words));
    auto* bytes = reinterpret_cast<unsigned char*>(slabs.back().get());
    for (std::size_t i = kSlabBlocks; i-- > 0;) Give(bytes + i * kBlockSize);
  }
};

TokenPool& Pool() {
  thread_local TokenPool pool;
  return pool;
}

}  // namespace

antlr::RefToken CPooledToken::Factory() { return antlr::RefToken(new CPooledToken); }

void* CPooledToken::operator new(std::size_t size) {
  if (size != sizeof(CPooledToken)) return ::operator new(size);
  return Pool().Take();
}

void CPooledToken::operator delete(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size != sizeof(CPooledToken)) return ::operator delete(block);
  Pool().Give(block);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The runtime keeps a token's holder count private; a RefToken is one pointer to the block that
// holds it, and a standard-layout object shares its address with its first member.
static_assert(std::is_standard_layout_v<antlr::RefToken> && sizeof(antlr::RefToken) == sizeof(antlr::TokenRef*));

bool OnlyHolder(const antlr::RefToken& token) {
  const antlr::TokenRef* block = *reinterpret_cast<antlr::TokenRef* const*>(&token);
  return block != nullptr && block->count == 1;
}

}  // namespace

CTokenRecycler::CTokenRecycler() : slots_(kSlots) {}

antlr::RefToken CTokenRecycler::Take(int type, int line, int column) {
  antlr::RefToken& slot = slots_[next_];
  next_ = next_ + 1 == kSlots ? 0 : next_ + 1;
  // A token still held elsewhere stays with its holders; the slot takes a new one.
  if (!OnlyHolder(slot)) slot = CPooledToken::Factory();
  static_cast<CPooledToken*>(slot.get())->Renew(type, line, column);
  return slot;
}
