// velkan-sql: one batch pass over t_news through the SQL builder.
#include <cstdint>

#include "article/sites.h"
#include "common/batch_loop.h"
#include "common/console.h"
#include "common/fatal.h"
#include "common/log/log.h"
#include "db/connect.h"
#include "db/query.h"

namespace velkan {
namespace {

// One batch: the rows waiting for a brief, at most 100, by ascending id.
// The bound of the select is fixed; `maxId` comes back unchanged.
int64_t loopMaxId(int64_t maxId) {
  auto [rows, err] = db::New("t_news")
                         .Attr("id,content,url")
                         .Where("status", "Brief")
                         .WhereF("id > ?", 4000)
                         .Order("ORDER BY id asc")
                         .Limit(0, 100)
                         .GetAll();
  console::Println("loopLen", rows.size(), err);
  return maxId;
}

}  // namespace
}  // namespace velkan

int main() {
  using namespace velkan;
  log::Setup();
  if (Error err = article::LoadDomMap()) Fatal(err.message());
  db::Init();
  DriveBatches(4000, loopMaxId);
  return 0;
}
