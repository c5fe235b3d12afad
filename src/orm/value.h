// The values and rows that the mapper passes to and from the server.
#ifndef VELKAN_ORM_VALUE_H_
#define VELKAN_ORM_VALUE_H_

#include <string>
#include <utility>
#include <vector>

#include "db/value.h"

namespace velkan::orm {

using Value = db::Value;

// One row of a result: column names and values, in the result's order.
using Row = std::vector<std::pair<std::string, Value>>;

}  // namespace velkan::orm

#endif  // VELKAN_ORM_VALUE_H_
