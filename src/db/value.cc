/*
 * Renders a Value as text; switching on kind() first keeps each dereferenced accessor pointer
 * non-null.
 */
#include "db/value.h"

#include <fmt/format.h>

namespace velkan::db {

std::string ToString(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kInt64:
      return std::to_string(*value.int64());
    case Value::Kind::kUint64:
      return std::to_string(*value.uint64());
    case Value::Kind::kDouble:
      // Gives the shortest digits that round-trip: 0.1 stays 0.1, where std::to_string would give
      // 0.100000.
      return fmt::format("{}", *value.dbl());
    case Value::Kind::kText:
      return *value.text();
  }
  return "";
}

}  // namespace velkan::db
