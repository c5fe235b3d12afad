#include "html/arena.h"

namespace velkan::html {
namespace {

// At most this many standard blocks (32 MiB) wait for the next document.
constexpr size_t kCachedBlocks = 128;

std::vector<std::unique_ptr<char[]>>& CachedBlocks() {
  thread_local std::vector<std::unique_ptr<char[]>> blocks;
  return blocks;
}

}  // namespace

Arena::~Arena() {
  std::vector<std::unique_ptr<char[]>>& cache = CachedBlocks();
  for (Block& block : blocks_) {
    if (block.size == kStandardBlock && cache.size() < kCachedBlocks) {
      cache.push_back(std::move(block.bytes));
    }
  }
}

size_t Arena::BytesCached() { return CachedBlocks().size() * kStandardBlock; }

void Arena::ReleaseCachedBlocks() { CachedBlocks().clear(); }

void Arena::NewBlock(size_t at_least) {
  size_t size = std::max(at_least, next_block_);
  std::vector<std::unique_ptr<char[]>>& cache = CachedBlocks();
  if (size == kStandardBlock && !cache.empty()) {
    blocks_.push_back({std::move(cache.back()), size});
    cache.pop_back();
  } else {
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
  }
  block_ = blocks_.back().bytes.get();
  capacity_ = size;
  used_ = 0;
  reserved_ += size;
  // Growing by an eighth of the total keeps the unused tail under a ninth
  // of the total; once at the standard size the blocks stay there.
  next_block_ = size >= kStandardBlock ? kStandardBlock
                                       : std::clamp(reserved_ / 8, kMinBlock, kStandardBlock);
}

}  // namespace velkan::html
