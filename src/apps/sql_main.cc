// velkan-sql: one batch pass over t_news through the SQL builder.
#include <cstdint>
#include <string>

#include "article/short_text.h"
#include "article/sites.h"
#include "brief/brief.h"
#include "common/batch_loop.h"
#include "common/console.h"
#include "common/fatal.h"
#include "common/log/log.h"
#include "sql/connect.h"
#include "sql/query.h"
#include "util/http/http.h"

namespace velkan {
namespace {

// Stored text shorter than this is replaced by the page's text, and
// extracted text shorter than this gets no brief.
constexpr size_t kMinBytes = 1024;

// A text column of a row. NULL (or a column the row lacks) reads as the
// empty text, so that such a row takes the same road as an empty one; a
// number reads as its decimal text. The row is left behind, so the text
// is moved out of it.
std::string TakeText(db::RowMap& row, const std::string& column) {
  auto it = row.find(column);
  if (it == row.end() || it->second.is_null()) return "";
  if (it->second.kind() == db::Value::Kind::kText) return std::move(*it->second.text());
  return db::ToString(it->second);
}

bool IsIntegerKey(const db::Value& id) {
  return id.kind() == db::Value::Kind::kInt64 || id.kind() == db::Value::Kind::kUint64;
}

// Briefs one row and writes the outcome back.
void BriefRow(db::RowMap& row) {
  const db::Value id = row["id"];
  std::string content = TakeText(row, "content");
  const std::string url = TakeText(row, "url");
  if (!IsIntegerKey(id)) {
    // Only an integer key is sure to name this one row again; a row keyed
    // any other way is left as it is.
    console::Println("skip id", db::ToString(id));
    return;
  }

  db::Fields update;
  std::string brief;
  auto [fetched, fetch_err] = article::FetchTextIfShort(content, url, kMinBytes);
  if (fetch_err) {
    console::Println("get Html false", fetch_err);
  } else if (fetched) {
    const bool long_enough = fetched->size() >= kMinBytes;
    if (long_enough) brief = brief::makeBrief(*fetched, brief::kSqlSuffix);
    update.emplace_back("content", std::move(*fetched));
    if (long_enough) update.emplace_back("brief", brief);
  } else {
    brief = brief::makeBrief(content, brief::kSqlSuffix);
    update.emplace_back("brief", brief);
  }
  update.emplace_back("status", brief.empty() ? "Delete" : "Picture");
  console::Println("finish", db::ToString(id), brief);

  // The count of rows changed tells nothing here: a row may already hold
  // these values.
  if (Error err = db::p1->Update("t_news", update, {{"id", id}}).err) {
    console::Println("save", err);
  }
}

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
  for (db::RowMap& row : rows) BriefRow(row);
  return maxId;
}

}  // namespace
}  // namespace velkan

int main() {
  using namespace velkan;
  log::Setup();
  // The settings first: a bad one stops the program before the database is opened.
  if (Error err = util::LoadFetchSettings()) Fatal(err.message());
  if (Error err = brief::LoadChatSettings()) Fatal(err.message());
  if (Error err = article::LoadDomMap()) Fatal(err.message());
  if (Error err = db::Init()) Fatal(err.message());
  DriveBatches(4000, loopMaxId);
  return 0;
}
