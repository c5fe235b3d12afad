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
// fetch and the chat service read their own settings.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "article/short_text.h"
#include "article/sites.h"
#include "brief/brief.h"
#include "common/batch_loop.h"
#include "common/console.h"
#include "common/fatal.h"
#include "db/timeout.h"
#include "db/value.h"
#include "model/t_news.h"
#include "orm/db.h"
#include "util/http/http.h"

namespace velkan {
namespace {

constexpr char kDefaultDsn[] = "root@tcp(localhost:3306)/rental?charset=utf8";
constexpr size_t kThreshold = 300;  // bytes of article text worth a brief

// The process-wide mapper handle, opened once at start-up and never closed.
std::unique_ptr<orm::DB> ormDB;

// Gives `news` its article text and brief: the stored text when it is long
// enough, else the text of its page. Where no new brief is made the brief
// is left empty, so an earlier one does not outlive a failed attempt.
void Brief(model::TNew& news) {
  news.Brief.clear();
  auto [fetched, err] = article::FetchTextIfShort(news.Content, news.Url, kThreshold);
  if (err) {
    console::Println("get Html false", err);
    return;
  }
  if (fetched) {
    news.Content = std::move(*fetched);
    if (news.Content.size() < kThreshold) {
      console::Println("skip", db::ToString(news.ID));
      return;
    }
  }
  news.Brief = brief::makeBrief(news.Content, brief::kOrmSuffix);
}

// One batch pass. `maxId` reaches no statement and comes back unchanged.
int64_t loopMaxId(int64_t maxId) {
  std::vector<model::TNew> batch;
  // A failed select is in the mapper's log; the pass goes through what it read.
  (void)ormDB->Find(&batch, "status='Pending'", "id asc", 100);
  for (const model::TNew& stored : batch) {
    if (!stored.ID.is_integer()) {
      // Only an integer key is sure to name this one row again; a row keyed
      // any other way is left as it is.
      console::Println("skip id", db::ToString(stored.ID));
      continue;
    }
    model::TNew news = stored;
    Brief(news);
    news.Status = news.Brief.empty() ? "Deactivated" : "Activated";
    console::Println("finish", db::ToString(news.ID), news.Brief, news.Status);
    if (Error err = ormDB->Save(news)) console::Println("save", err);
  }
  return maxId;
}

}  // namespace
}  // namespace velkan

int main() {
  using namespace velkan;
  // The settings first: a bad one stops the program before the database is opened.
  if (Error err = util::LoadFetchSettings()) Fatal(err.message());
  if (Error err = brief::CheckChatSettings()) Fatal(err.message());
  if (Error err = article::LoadDomMap()) Fatal(err.message());
  if (Error err = db::LoadTimeoutSetting()) Fatal(err.message());
  const char* dsn = std::getenv("VELKAN_ORM_DSN");
  auto [db, open_err] = orm::DB::Open(dsn != nullptr && *dsn != '\0' ? dsn : kDefaultDsn);
  if (open_err) Fatal(open_err.message());
  ormDB = std::move(db);
  DriveBatches(4000, loopMaxId);
  return 0;
}
