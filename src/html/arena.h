// Arena is the bump allocator that holds a parsed document: its nodes, its
// attributes and every text that had to be decoded. Everything is freed at
// once when the arena goes; nothing in it has a destructor that runs.
//
// Large documents grow in blocks of one standard size. When an arena goes,
// its standard blocks wait in a cache of the thread, up to a bound, for the
// next large document: a job that parses page after page then reuses memory
// it already has instead of faulting in fresh pages for every page.
#ifndef VELKAN_HTML_ARENA_H_
#define VELKAN_HTML_ARENA_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velkan::html {

class Arena {
 public:
  // `first_block` sizes the first block; later blocks grow with what the
  // arena already holds, so that a small document takes little memory and a
  // large one few blocks.
  explicit Arena(size_t first_block = kMinBlock)
      : next_block_(std::clamp(first_block, kMinBlock, kStandardBlock)) {}
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(size_t bytes, size_t align = alignof(std::max_align_t)) {
    size_t offset = (used_ + align - 1) & ~(align - 1);
    if (offset + bytes > capacity_) {
      NewBlock(bytes + align);
      offset = (used_ + align - 1) & ~(align - 1);
    }
    used_ = offset + bytes;
    return block_ + offset;
  }

  // Objects made here must be trivially destructible: their destructors never run.
  template <typename T, typename... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  template <typename T>
  T* NewArray(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    T* p = static_cast<T*>(Allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T();
    return p;
  }

  std::string_view CopyString(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(Allocate(s.size(), 1));
    std::char_traits<char>::copy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Bytes handed out so far, for memory measurements.
  size_t BytesReserved() const { return reserved_; }

  // The bytes of the blocks that wait in this thread's cache, and freeing
  // them, so that a measurement of the memory one document takes starts
  // from nothing.
  static size_t BytesCached();
  static void ReleaseCachedBlocks();

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };

  void NewBlock(size_t at_least);

  static constexpr size_t kMinBlock = 1024;
  static constexpr size_t kStandardBlock = 256 * 1024;
  std::vector<Block> blocks_;
  char* block_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t reserved_ = 0;
  size_t next_block_;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_ARENA_H_
