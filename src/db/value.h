// Value is one SQL value of any kind: NULL, a signed or unsigned 64-bit
// integer, a double, or text (which also carries binary strings). Values are
// what statements bind to their ? placeholders and what result rows hold.
#ifndef VELKAN_DB_VALUE_H_
#define VELKAN_DB_VALUE_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace velkan::db {

class Value {
 public:
  enum class Kind { kNull, kInt64, kUint64, kDouble, kText };

  Value() = default;  // NULL
  Value(std::nullptr_t) {}
  Value(bool b) : rep_(int64_t{b}) {}
  template <std::signed_integral T>
  Value(T n) : rep_(static_cast<int64_t>(n)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T n) : rep_(static_cast<uint64_t>(n)) {}
  Value(double d) : rep_(d) {}
  Value(std::string s) : rep_(std::move(s)) {}
  Value(std::string_view s) : rep_(std::string(s)) {}
  Value(const char* s) : rep_(std::string(s)) {}

  Kind kind() const { return static_cast<Kind>(rep_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // The value if it is of that kind, else null.
  const int64_t* int64() const { return std::get_if<int64_t>(&rep_); }
  const uint64_t* uint64() const { return std::get_if<uint64_t>(&rep_); }
  const double* dbl() const { return std::get_if<double>(&rep_); }
  const std::string* text() const { return std::get_if<std::string>(&rep_); }
  // Whether the value is a signed or unsigned integer: the one kind of key
  // that is sure to name the same row again when bound to a statement.
  bool is_integer() const { return kind() == Kind::kInt64 || kind() == Kind::kUint64; }

  bool operator==(const Value& other) const = default;

 private:
  std::variant<std::monostate, int64_t, uint64_t, double, std::string> rep_;
};

// The value's plain text: "<nil>" for NULL, numbers in decimal, text as is.
std::string ToString(const Value& value);

}  // namespace velkan::db

#endif  // VELKAN_DB_VALUE_H_
