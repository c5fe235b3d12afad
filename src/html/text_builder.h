// TextBuilder collects the text of one token part (a character run, a name,
// a value) without copying while it is a plain slice of the input, and in
// its own buffer from the first byte that had to be decoded or changed.
#ifndef VELKAN_HTML_TEXT_BUILDER_H_
#define VELKAN_HTML_TEXT_BUILDER_H_

#include <string>
#include <string_view>

#include "html/arena.h"

namespace velkan::html {

class TextBuilder {
 public:
  // The buffer keeps its bytes until the text is owned again, which starts
  // by overwriting them.
  void Clear() {
    begin_ = nullptr;
    size_ = 0;
    owned_ = false;
  }

  bool empty() const { return owned_ ? buf_.empty() : size_ == 0; }
  // Whether the text stopped being a slice of the input.
  bool owned() const { return owned_; }
  std::string_view view() const {
    return owned_ ? std::string_view(buf_) : std::string_view(begin_, size_);
  }

  // Appends n bytes that stand in the input at p; a slice stays a slice
  // while the pieces are adjacent there.
  void Append(const char* p, size_t n) {
    if (!owned_) {
      if (size_ == 0) begin_ = p;
      if (begin_ + size_ == p) {
        size_ += n;
        return;
      }
    }
    AppendElsewhere(p, n);
  }

  // Appends bytes that do not stand in the input as they are.
  void AppendDecoded(std::string_view s) { AppendElsewhere(s.data(), s.size()); }

  // The text, as a view that lives as long as the input and the arena.
  std::string_view Finish(Arena* arena) const { return owned_ ? arena->CopyString(buf_) : view(); }

 private:
  [[gnu::noinline]] void AppendElsewhere(const char* p, size_t n) {
    if (!owned_) {
      buf_.assign(begin_, size_);
      owned_ = true;
    }
    buf_.append(p, n);
  }

  const char* begin_ = nullptr;
  size_t size_ = 0;
  bool owned_ = false;
  std::string buf_;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_TEXT_BUILDER_H_
