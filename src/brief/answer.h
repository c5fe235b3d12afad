// Reading what the chat-completion service answers: the brief out of a
// success answer, the failure text out of a failure answer.
//
// Only the first JSON value of a body is read; whatever follows it is
// ignored. A null member counts as an absent one everywhere.
#ifndef VELKAN_BRIEF_ANSWER_H_
#define VELKAN_BRIEF_ANSWER_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::brief {

// The brief in a success answer: the `content` text of the first choice's
// message, empty when that content is absent or a list of content parts.
// The whole answer is checked against the chat-completion answer shape
// first, members that are never used included (members the shape does not
// know are ignored), so a body that is not JSON, or a member of a wrong JSON
// type anywhere, is an error that describes the fault. An answer without a
// choice is an error too.
Result<std::string> ReadAnswer(std::string_view body);

// "error, status code: <status>, message: <text>" for an answer with a
// failure status. <text> is the `message` of the body's `error` object (an
// array of texts joined with ", "), the description of the fault when the
// body is not a JSON object, and empty when the body holds no readable
// message.
std::string FailureText(long status, std::string_view body);

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_ANSWER_H_
