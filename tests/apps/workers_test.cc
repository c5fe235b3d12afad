// velkan-sql with several rows in flight (VELKAN_WORKERS), with the table
// split between runs (VELKAN_SHARD), and the figures of a run
// (VELKAN_METRICS_FILE), against the private MariaDB and a fake web whose
// chat service answers after a random delay, so rows end out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "db/test_dsn.h"
#include "support/fake_web.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan {
namespace {

using testing::ChatAnswer;
using testing::FakeWeb;
using Env = std::map<std::string, std::string>;
using Table = std::vector<std::vector<std::string>>;

// Answers "摘要 <tag>" (the prompt's first word) after 0 to 40 ms; a tag
// starting with "FAIL" gets a failure answer.
ChatAnswer SlowChat(const std::string& prompt) {
  thread_local std::minstd_rand random(std::random_device{}());
  std::this_thread::sleep_for(std::chrono::milliseconds(random() % 41));
  const std::string tag = prompt.substr(0, prompt.find(' '));
  if (tag.starts_with("FAIL")) return {500, "overloaded"};
  return {200, "摘要 " + tag};
}

std::string Long(const std::string& tag) {
  std::string s = tag + " ";
  while (s.size() < 1100) s += "x";
  return s;
}

// Rows 4001..4000+n down every road of a row: a stored text long enough,
// a page to fetch, a page too short for a brief, a page that is not there,
// and a brief the service refuses.
void SeedRoads(testing::AdminConnection& admin, FakeWeb& web, int n) {
  std::string values;
  for (int i = 1; i <= n; ++i) {
    const std::string id = std::to_string(4000 + i);
    std::string url = web.Url("/p" + id), content = "short";
    switch (i % 5) {
      case 0:
        content = Long("R" + id);
        break;
      case 1:
        web.AddPage("/p" + id, testing::PageWithText(Long("P" + id)));
        break;
      case 2:
        web.AddPage("/p" + id, testing::PageWithText("too short " + id));
        break;
      case 3:
        break;  // 404
      case 4:
        content = Long("FAIL" + id);
        break;
    }
    values += (values.empty() ? "(" : ",(") + id + ", '" + url + "', '" + content + "', 'Brief')";
  }
  admin.Exec("INSERT INTO t_news (id, url, content, status) VALUES " + values);
}

Env ProgramEnv(const testing::TestDbEnv& env, const std::string& db, const FakeWeb& web,
               Env extra = {}) {
  Env e = {{"DB_HOST", env.host},     {"DB_PORT", env.port},
           {"DB_NAME", db},           {"DB_USER", env.user},
           {"DB_PASS", env.password}, {"OPENAI_BASE_URL", web.ChatBaseUrl()}};
  e.merge(extra);
  return e;
}

// A run's standard output after the "loopLen" line, cut into the rows'
// blocks by id: the lines up to a row's "finish" line and a "save" line
// right after it.
struct Blocks {
  std::string head;                                       // up to and with the "loopLen" line
  std::vector<std::pair<std::string, std::string>> rows;  // id, block, in output order
};

Blocks CutIntoRows(const std::string& out) {
  Blocks b;
  std::istringstream in(out);
  std::string line, block;
  bool in_pass = false;
  while (std::getline(in, line)) {
    line += "\n";
    if (!in_pass) {
      b.head += line;
      in_pass = line.starts_with("loopLen ");
      continue;
    }
    if (line.starts_with("save ") && !b.rows.empty() && block.empty()) {
      b.rows.back().second += line;
      continue;
    }
    block += line;
    if (line.starts_with("finish ")) {
      b.rows.emplace_back(line.substr(7, line.find(' ', 7) - 7), block);
      block.clear();
    }
  }
  EXPECT_EQ(block, "") << "lines after the last row";
  return b;
}

std::map<std::string, std::string> ById(const Blocks& b) {
  std::map<std::string, std::string> m;
  for (const auto& [id, block] : b.rows) {
    EXPECT_TRUE(m.emplace(id, block).second) << "row " << id << " done twice";
  }
  return m;
}

// The statements of our connections as the server ran them, sorted.
std::vector<std::string> Statements(const testing::TestDbEnv& env, uint64_t offset,
                                    const std::string& db) {
  std::set<int64_t> ours;
  std::vector<std::string> statements;
  for (const auto& e : testing::GeneralLogSince(env, offset)) {
    if (e.command == "Connect" && e.argument.find(" on " + db) != std::string::npos) {
      ours.insert(e.connection);
    }
    if (ours.count(e.connection) && (e.command == "Prepare" || e.command == "Execute")) {
      statements.push_back(e.command + ": " + e.argument);
    }
  }
  std::sort(statements.begin(), statements.end());
  return statements;
}

Table Stored(testing::AdminConnection& admin) {
  return admin.Rows("SELECT id, content, brief, status FROM t_news ORDER BY id");
}

TEST(WorkersTest, EightWorkersDoWhatOneDoes) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  constexpr int kRows = 40;
  FakeWeb web(SlowChat);
  const std::string one_db = testing::CreateNewsDatabase(env, "workers_one");
  const std::string eight_db = testing::CreateNewsDatabase(env, "workers_eight");
  testing::AdminConnection one_admin(env, one_db), eight_admin(env, eight_db);
  SeedRoads(one_admin, web, kRows);
  SeedRoads(eight_admin, web, kRows);

  uint64_t offset = testing::GeneralLogSize(env);
  auto one = testing::RunProgram(testing::Program("velkan-sql"), {}, ProgramEnv(env, one_db, web));
  const std::vector<std::string> one_statements = Statements(env, offset, one_db);
  const size_t one_prompts = web.Prompts().size();

  offset = testing::GeneralLogSize(env);
  auto eight = testing::RunProgram(testing::Program("velkan-sql"), {},
                                   ProgramEnv(env, eight_db, web, {{"VELKAN_WORKERS", "8"}}));
  ASSERT_EQ(one.exit_status, 0) << one.err;
  ASSERT_EQ(eight.exit_status, 0) << eight.err;
  EXPECT_EQ(eight.err, "");

  // Every row once, its lines together and as the single worker wrote them.
  const Blocks one_blocks = CutIntoRows(one.out), eight_blocks = CutIntoRows(eight.out);
  EXPECT_EQ(eight_blocks.head.substr(eight_blocks.head.find("loopLen")), "loopLen 40 <nil>\n");
  const auto one_rows = ById(one_blocks), eight_rows = ById(eight_blocks);
  ASSERT_EQ(one_rows.size(), static_cast<size_t>(kRows)) << one.out;
  EXPECT_EQ(eight_rows, one_rows);
  EXPECT_NE(one_rows.at("4004").find("ChatCompletion error: "), std::string::npos);

  // The same statements reached the server, the same prompts the service,
  // and the tables end the same.
  EXPECT_EQ(Statements(env, offset, eight_db), one_statements);
  EXPECT_EQ(web.Prompts().size(), 2 * one_prompts);
  EXPECT_EQ(Stored(eight_admin), Stored(one_admin));
}

TEST(WorkersTest, FailingSaveInOneWorkerOthersGoOn) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  FakeWeb web(SlowChat);
  const std::string db = testing::CreateNewsDatabase(env, "workers_save");
  testing::AdminConnection admin(env, db);
  for (int id = 4001; id <= 4024; ++id) {
    const std::string key = std::to_string(id);
    admin.Exec("INSERT INTO t_news (id, url, content, status) VALUES (" + key + ", 'u', '" +
               Long("R" + key) + "', 'Brief')");
  }
  admin.Exec(
      "CREATE TRIGGER refuse_4007 BEFORE UPDATE ON t_news FOR EACH ROW "
      "IF OLD.id = 4007 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; "
      "END IF");
  auto r = testing::RunProgram(testing::Program("velkan-sql"), {},
                               ProgramEnv(env, db, web, {{"VELKAN_WORKERS", "8"}}));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto rows = ById(CutIntoRows(r.out));
  ASSERT_EQ(rows.size(), 24u) << r.out;
  for (const auto& [id, block] : rows) {
    EXPECT_EQ(block, "finish " + id + " 摘要 R" + id + "\n" +
                         (id == "4007" ? "save Error 1644 (45000): refused by the test\n" : ""));
  }
  EXPECT_EQ(admin.Rows("SELECT status, COUNT(*) FROM t_news GROUP BY status ORDER BY status"),
            (Table{{"Brief", "1"}, {"Picture", "23"}}));
  EXPECT_EQ(admin.Rows("SELECT id FROM t_news WHERE status = 'Brief'"), (Table{{"4007"}}));
}

TEST(WorkersTest, TwoShardsAtOnceShareNoRow) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  FakeWeb web(SlowChat);
  const std::string db = testing::CreateNewsDatabase(env, "workers_shards");
  testing::AdminConnection admin(env, db);
  SeedRoads(admin, web, 40);
  const uint64_t offset = testing::GeneralLogSize(env);
  auto run = [&](const std::string& shard) {
    return testing::RunProgram(testing::Program("velkan-sql"), {},
                               ProgramEnv(env, db, web, {{"VELKAN_SHARD", shard}}));
  };
  auto first = std::async(std::launch::async, run, "0/2");
  auto second = std::async(std::launch::async, run, "1/2");
  const testing::RunResult results[] = {first.get(), second.get()};

  std::set<std::string> done;
  for (int shard = 0; shard < 2; ++shard) {
    SCOPED_TRACE(shard);
    EXPECT_EQ(results[shard].exit_status, 0) << results[shard].err;
    const Blocks blocks = CutIntoRows(results[shard].out);
    EXPECT_NE(blocks.head.find("\nloopLen 20 <nil>\n"), std::string::npos) << blocks.head;
    for (const auto& [id, block] : blocks.rows) {
      EXPECT_EQ(std::stoi(id) % 2, shard) << id;
      EXPECT_TRUE(done.insert(id).second) << "row " << id << " taken twice";
    }
  }
  EXPECT_EQ(done.size(), 40u);
  // One request per row whose text is long enough for a brief: 24 of them.
  std::vector<std::string> prompts = web.Prompts();
  std::set<std::string> distinct(prompts.begin(), prompts.end());
  EXPECT_EQ(prompts.size(), 24u);
  EXPECT_EQ(distinct.size(), prompts.size());
  EXPECT_EQ(admin.Rows("SELECT COUNT(*) FROM t_news WHERE status = 'Brief'"), (Table{{"0"}}));

  // The select is the usual one with the shard's condition, its values bound.
  const std::vector<std::string> statements = Statements(env, offset, db);
  const std::string select =
      "SELECT id,content,url FROM t_news  where `status`=? and id > ? and MOD(id, ?) = ? "
      "ORDER BY id asc limit ?,?";
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "Prepare: " + select), 2);
  for (const char* i : {"0", "1"}) {
    EXPECT_EQ(std::count(statements.begin(), statements.end(),
                         std::string("Execute: SELECT id,content,url FROM t_news  where "
                                     "`status`='Brief' and id > 4000 and MOD(id, 2) = ") +
                             i + " ORDER BY id asc limit 0,100"),
              1);
  }
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WorkersTest, MetricsFileOfAKnownRun) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  FakeWeb web(SlowChat);
  const std::string db = testing::CreateNewsDatabase(env, "workers_metrics");
  testing::AdminConnection admin(env, db);
  SeedRoads(admin, web, 10);  // two of each road
  admin.Exec(
      "CREATE TRIGGER refuse_4005 BEFORE UPDATE ON t_news FOR EACH ROW "
      "IF OLD.id = 4005 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF");
  const auto dir =
      std::filesystem::temp_directory_path() / ("velkan-metrics-run-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "velkan.prom";
  const double before = static_cast<double>(std::time(nullptr));
  auto r = testing::RunProgram(
      testing::Program("velkan-sql"), {},
      ProgramEnv(
          env, db, web,
          {{"VELKAN_WORKERS", "3"}, {"VELKAN_SHARD", "0/1"}, {"VELKAN_METRICS_FILE", path}}));
  const double after = static_cast<double>(std::time(nullptr)) + 1;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::map<std::string, double> samples;
  std::istringstream in(Slurp(path));
  const std::regex sample(R"re((\w+)\{program="velkan-sql",shard="0/1"\} (\d+(\.\d{6})?))re");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
    samples[m[1]] = std::stod(m[2]);
  }
  // 4005 (a long stored text) got its brief but could not save it.
  EXPECT_EQ(samples["velkan_rows_selected"], 10);
  EXPECT_EQ(samples["velkan_rows_briefed"], 4);
  EXPECT_EQ(samples["velkan_rows_without_brief"], 6);
  EXPECT_EQ(samples["velkan_rows_skipped"], 0);
  EXPECT_EQ(samples["velkan_save_failures"], 1);
  EXPECT_GT(samples["velkan_fetch_seconds"], 0);
  EXPECT_GT(samples["velkan_extract_seconds"], 0);
  EXPECT_GT(samples["velkan_brief_wait_seconds"], 0);
  EXPECT_GT(samples["velkan_statement_seconds"], 0);
  EXPECT_GT(samples["velkan_run_duration_seconds"], 0);
  EXPECT_GE(samples["velkan_run_end_time_seconds"], before);
  EXPECT_LE(samples["velkan_run_end_time_seconds"], after);
  EXPECT_EQ(samples.size(), 11u);
  // The file alone: its temporary was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velkan
