// velkan-orm: one batch pass over the news table through the record mapper.
// It takes up to 100 rows whose status is "Pending", makes sure each has at
// least 300 bytes of article text (fetching the page when the stored text is
// shorter), asks for a brief of at most 300 characters, and saves the row as
// "Activated" (a brief was written) or "Deactivated" (none).
//
// VELKAN_ORM_DSN is the connection string,
// "user:password@tcp(host:port)/database?charset=utf8"; the default,
// "root@tcp(localhost:3306)/rental?charset=utf8", has no password.
// VELKAN_DB_TIMEOUT bounds each wait on the server (db/timeout.h). The page
// fetch and the chat service read their own settings; VELKAN_WORKERS,
// VELKAN_SHARD and VELKAN_METRICS_FILE (run/settings.h) say how the batch
// is run.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/startup.h"
#include "article/short_text.h"
#include "brief/brief.h"
#include "common/batch_loop.h"
#include "common/console.h"
#include "common/fatal.h"
#include "db/value.h"
#include "model/t_news.h"
#include "orm/db.h"
#include "run/metrics.h"
#include "run/settings.h"
#include "run/workers.h"

namespace velkan {
namespace {

constexpr char kDefaultDsn[] = "root@tcp(localhost:3306)/rental?charset=utf8";
constexpr size_t kThreshold = 300;  // bytes of article text worth a brief

// The process-wide mapper handle, opened once at start-up and never closed;
// with several workers, worker 0 uses it and each other worker the handle
// of its own in `workerDBs` (its index less one).
std::unique_ptr<orm::DB> ormDB;
std::vector<std::unique_ptr<orm::DB>> workerDBs;

run::RunSettings runSettings;
run::RunMetrics metrics;

orm::DB& MapperOf(int worker) { return worker == 0 ? *ormDB : *workerDBs[worker - 1]; }

// Gives `news` its article text and brief: the stored text when it is long
// enough, else the text of its page. Where no new brief is made the brief
// is left empty, so an earlier one does not outlive a failed attempt.
void Brief(model::TNew& news) {
  news.Brief.clear();
  article::FetchTimes times;
  auto [fetched, err] = article::FetchTextIfShort(news.Content, news.Url, kThreshold, &times);
  metrics.Add(run::RunMetrics::Step::kFetching, times.fetch);
  metrics.Add(run::RunMetrics::Step::kExtracting, times.extract);
  if (err) {
    console::Println("get Html false", err);
    return;
  }
  if (fetched) {
    news.Content = std::move(*fetched);
    if (news.Content.size() < kThreshold) {
      console::Println("skip", db::ToString(news.ID));
      metrics.Add(run::RunMetrics::Count::kSkipped);
      return;
    }
  }
  run::RunMetrics::Timer timer(metrics, run::RunMetrics::Step::kBriefing);
  news.Brief = brief::makeBrief(news.Content, brief::kOrmSuffix);
}

void BriefRow(const model::TNew& stored, orm::DB& mapper) {
  if (!stored.ID.is_integer()) {
    // Only an integer key is sure to name this one row again; a row keyed
    // any other way is left as it is.
    console::Println("skip id", db::ToString(stored.ID));
    metrics.Add(run::RunMetrics::Count::kSkipped);
    return;
  }
  model::TNew news = stored;
  Brief(news);
  news.Status = news.Brief.empty() ? "Deactivated" : "Activated";
  metrics.Add(news.Brief.empty() ? run::RunMetrics::Count::kWithoutBrief
                                 : run::RunMetrics::Count::kBriefed);
  console::Println("finish", db::ToString(news.ID), news.Brief, news.Status);
  Error err;
  {
    run::RunMetrics::Timer timer(metrics, run::RunMetrics::Step::kStatements);
    err = mapper.Save(news);
  }
  if (err) {
    console::Println("save", err);
    metrics.Add(run::RunMetrics::Count::kSaveFailures);
  }
}

// One batch pass. `maxId` reaches no statement and comes back unchanged.
int64_t loopMaxId(int64_t maxId) {
  std::vector<model::TNew> batch;
  {
    run::RunMetrics::Timer timer(metrics, run::RunMetrics::Step::kStatements);
    // A failed select is in the mapper's log; the pass goes through what it read.
    if (const auto& shard = runSettings.shard) {
      (void)ormDB->Find(&batch, "status='Pending' AND MOD(id, ?) = ?", {shard->count, shard->index},
                        "id asc", 100);
    } else {
      (void)ormDB->Find(&batch, "status='Pending'", "id asc", 100);
    }
  }
  metrics.Add(run::RunMetrics::Count::kSelected, static_cast<int64_t>(batch.size()));
  run::ForEachRow(batch.size(), runSettings.workers,
                  [&](size_t row, int worker) { BriefRow(batch[row], MapperOf(worker)); });
  return maxId;
}

}  // namespace
}  // namespace velkan

int main() {
  using namespace velkan;
  const auto start = std::chrono::steady_clock::now();
  // The settings first: a bad one stops the program before the database is opened.
  auto [settings, settings_err] = CheckStartupSettings();
  if (settings_err) Fatal(settings_err.message());
  runSettings = std::move(settings);
  const char* dsn = std::getenv("VELKAN_ORM_DSN");
  auto [db, open_err] = orm::DB::Open(dsn != nullptr && *dsn != '\0' ? dsn : kDefaultDsn);
  if (open_err) Fatal(open_err.message());
  ormDB = std::move(db);
  for (int worker = 1; worker < runSettings.workers; ++worker) {
    auto [mapper, mapper_err] = ormDB->Another();
    if (mapper_err) Fatal(mapper_err.message());
    workerDBs.push_back(std::move(mapper));
  }
  DriveBatches(4000, loopMaxId);
  run::WriteRunMetrics(runSettings, "velkan-orm", metrics, start);
  return 0;
}
