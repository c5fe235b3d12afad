// velkan-sql: one batch pass over t_news through the SQL builder.
#include <chrono>
#include <cstdint>
#include <string>

#include "apps/startup.h"
#include "article/short_text.h"
#include "brief/brief.h"
#include "common/batch_loop.h"
#include "common/console.h"
#include "common/fatal.h"
#include "common/log/log.h"
#include "run/metrics.h"
#include "run/settings.h"
#include "run/workers.h"
#include "sql/connect.h"
#include "sql/query.h"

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

run::RunSettings runSettings;
run::RunMetrics metrics;

// Briefs one row and writes the outcome back.
void BriefRow(db::RowMap& row) {
  const db::Value id = row["id"];
  std::string content = TakeText(row, "content");
  const std::string url = TakeText(row, "url");
  if (!id.is_integer()) {
    // Only an integer key is sure to name this one row again; a row keyed
    // any other way is left as it is.
    console::Println("skip id", db::ToString(id));
    metrics.Add(run::RunMetrics::Count::kSkipped);
    return;
  }

  db::Fields update;
  std::string brief;
  auto askForBrief = [&](std::string_view text) {
    run::RunMetrics::Timer timer(metrics, run::RunMetrics::Step::kBriefing);
    brief = brief::makeBrief(text, brief::kSqlSuffix);
  };
  article::FetchTimes times;
  auto [fetched, fetch_err] = article::FetchTextIfShort(content, url, kMinBytes, &times);
  metrics.Add(run::RunMetrics::Step::kFetching, times.fetch);
  metrics.Add(run::RunMetrics::Step::kExtracting, times.extract);
  if (fetch_err) {
    console::Println("get Html false", fetch_err);
  } else if (fetched) {
    const bool long_enough = fetched->size() >= kMinBytes;
    if (long_enough) askForBrief(*fetched);
    update.emplace_back("content", std::move(*fetched));
    if (long_enough) update.emplace_back("brief", brief);
  } else {
    askForBrief(content);
    update.emplace_back("brief", brief);
  }
  update.emplace_back("status", brief.empty() ? "Delete" : "Picture");
  metrics.Add(brief.empty() ? run::RunMetrics::Count::kWithoutBrief
                            : run::RunMetrics::Count::kBriefed);
  console::Println("finish", db::ToString(id), brief);

  // The count of rows changed tells nothing here: a row may already hold
  // these values.
  Error err;
  {
    run::RunMetrics::Timer timer(metrics, run::RunMetrics::Step::kStatements);
    err = db::p1->Update("t_news", update, {{"id", id}}).err;
  }
  if (err) {
    console::Println("save", err);
    metrics.Add(run::RunMetrics::Count::kSaveFailures);
  }
}

// One batch: the rows waiting for a brief, at most 100, by ascending id,
// only those of the shard when VELKAN_SHARD is set. The bound of the
// select is fixed; `maxId` comes back unchanged.
int64_t loopMaxId(int64_t maxId) {
  Result<std::vector<db::RowMap>> batch;
  {
    run::RunMetrics::Timer timer(metrics, run::RunMetrics::Step::kStatements);
    db::Query query = db::New("t_news");
    query.Attr("id,content,url").Where("status", "Brief").WhereF("id > ?", 4000);
    if (const auto& shard = runSettings.shard) {
      query.WhereF("MOD(id, ?) = ?", shard->count, shard->index);
    }
    batch = query.Order("ORDER BY id asc").Limit(0, 100).GetAll();
  }
  auto& [rows, err] = batch;
  console::Println("loopLen", rows.size(), err);
  metrics.Add(run::RunMetrics::Count::kSelected, static_cast<int64_t>(rows.size()));
  run::ForEachRow(rows.size(), runSettings.workers, [&](size_t row, int) { BriefRow(rows[row]); });
  return maxId;
}

}  // namespace
}  // namespace velkan

int main() {
  using namespace velkan;
  const auto start = std::chrono::steady_clock::now();
  log::Setup();
  // The settings first: a bad one stops the program before the database is opened.
  auto [settings, settings_err] = CheckStartupSettings();
  if (settings_err) Fatal(settings_err.message());
  runSettings = std::move(settings);
  if (Error err = db::Init()) Fatal(err.message());
  DriveBatches(4000, loopMaxId);
  run::WriteRunMetrics(runSettings, "velkan-sql", metrics, start);
  return 0;
}
