#include "brief/input_budget.h"

namespace velkan::brief {
namespace {

constexpr int kMaxContinuationBytes = 3;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view WithinInputBudget(std::string_view text, size_t max_bytes) {
  if (max_bytes == 0 || text.size() <= max_bytes) return text;
  // A cut just before the LF keeps the line it ends whole.
  if (const size_t lf = text.rfind('\n', max_bytes); lf != text.npos && lf >= max_bytes / 2) {
    const size_t end = lf > 0 && text[lf - 1] == '\r' ? lf - 1 : lf;
    if (end > 0) return text.substr(0, end);
  }
  // text[max_bytes] exists: the first byte left out. While it continues a
  // character, that character would be split.
  size_t end = max_bytes;
  for (int back = 0; back < kMaxContinuationBytes && end > 0 && IsContinuation(text[end]); ++back) {
    --end;
  }
  if (IsContinuation(text[end])) end = max_bytes;  // no valid character to keep whole
  return text.substr(0, end);
}

}  // namespace velkan::brief
