// Error is the one error value of velkan. Operations that can fail return
// their result together with an Error, in the manner of
//
//   auto [body, err] = GetHtml(url);
//   if (err) { ... err.message() ... }
//
// A default-constructed Error means success ("no error"). No exception ever
// crosses a module boundary: code that calls a throwing library catches at
// the edge and turns what it caught into an Error.
#ifndef VELKAN_COMMON_ERROR_H_
#define VELKAN_COMMON_ERROR_H_

#include <optional>
#include <string>
#include <utility>

namespace velkan {

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // True when this holds an error.
  explicit operator bool() const { return message_.has_value(); }
  bool ok() const { return !message_.has_value(); }

  // The error's message; empty for success.
  const std::string& message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }

  // The message, or "<nil>" for success, as console lines print errors.
  std::string String() const { return message_ ? *message_ : std::string("<nil>"); }

 private:
  std::optional<std::string> message_;
};

// A value together with an error. Use with structured bindings.
template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

}  // namespace velkan

#endif  // VELKAN_COMMON_ERROR_H_
