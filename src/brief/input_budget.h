// The part of an article that is sent when the text is longer than the
// input budget (VELKAN_CHAT_MAX_INPUT): services refuse a prompt beyond the
// model's context, so a cut text gets a brief where a whole one gets none.
#ifndef VELKAN_BRIEF_INPUT_BUDGET_H_
#define VELKAN_BRIEF_INPUT_BUDGET_H_

#include <cstddef>
#include <string_view>

namespace velkan::brief {

// `text` when it is at most `max_bytes` long or `max_bytes` is 0 (no
// budget). Otherwise its longest start within `max_bytes` that ends at a
// line break (the break itself, LF or CR LF, left out), as long as that
// keeps at least half the budget; else its longest start within `max_bytes`
// that does not split a UTF-8 character.
std::string_view WithinInputBudget(std::string_view text, size_t max_bytes);

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_INPUT_BUDGET_H_
