// velkan-orm with several workers and a shard: each worker saves through a
// connection of its own, the select takes only the shard's rows, and each
// row's lines, its mapper log entries included, stay together.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "db/test_dsn.h"
#include "orm/capture.h"
#include "orm/fake_web.h"
#include "orm/server_log.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan::orm {
namespace {

TEST(OrmWorkersTest, ShardOfRowsOverFourWorkers) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  FakeWeb web({});
  const std::string database = testing::CreateNewsDatabase(env, "orm_workers");
  testing::AdminConnection admin(env, database);
  std::string stored300;
  for (int i = 0; i < 100; ++i) stored300 += "中";
  for (int id = 1; id <= 16; ++id) {
    admin.Exec("INSERT INTO t_news (id, url, content, status) VALUES (" + std::to_string(id) +
               ", 'u', '" + stored300 + "', 'Pending')");
  }
  admin.Exec(
      "CREATE TRIGGER refuse_5 BEFORE UPDATE ON t_news FOR EACH ROW "
      "IF OLD.id = 5 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row 5 is frozen'; END IF");
  ServerLog log(env, database);
  auto run = testing::RunProgram(testing::Program("velkan-orm"), {},
                                 {{"VELKAN_ORM_DSN", db::TestDsn(env, database, "charset=utf8")},
                                  {"OPENAI_BASE_URL", web.ChatBaseUrl()},
                                  {"VELKAN_WORKERS", "4"},
                                  {"VELKAN_SHARD", "1/2"}},
                                 60);
  EXPECT_EQ(run.exit_status, 0) << run.err;

  // Whole rows, each once: row 5 with the mapper's entry for its failed
  // update and the "save" line.
  const std::regex row(
      "finish (\\d+) 概要300字节 Activated\n"
      "(\r\n[^\n]* row 5 is frozen\n[^\n]*UPDATE `t_news` SET [^\n]* WHERE `id` = 5\n"
      "save Error 1644 \\(45000\\): row 5 is frozen\n)?");
  const std::string out = Plain(run.out);
  std::set<int> done;
  auto at = out.cbegin();
  for (std::smatch m; at != out.cend() && std::regex_search(at, out.cend(), m, row,
                                                            std::regex_constants::match_continuous);
       at = m[0].second) {
    const int id = std::stoi(m[1]);
    EXPECT_TRUE(done.insert(id).second) << id;
    EXPECT_EQ(m[2].matched, id == 5) << id;
  }
  EXPECT_EQ(at, out.cend()) << std::string(at, out.cend());
  EXPECT_EQ(done, (std::set<int>{1, 3, 5, 7, 9, 11, 13, 15}));
  EXPECT_EQ(admin.Rows("SELECT id FROM t_news WHERE status = 'Pending' AND MOD(id, 2) = 1"),
            (std::vector<std::vector<std::string>>{{"5"}}));
  EXPECT_EQ(admin.Rows("SELECT COUNT(*) FROM t_news WHERE status = 'Pending' AND MOD(id, 2) = 0"),
            (std::vector<std::vector<std::string>>{{"8"}}));

  const std::vector<std::string> statements = log.Statements();
  const std::string select =
      "SELECT * FROM `t_news` WHERE status='Pending' AND MOD(id, ?) = ? ORDER BY id asc LIMIT ?";
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "Prepare " + select), 1);
  EXPECT_EQ(std::count(statements.begin(), statements.end(),
                       "Execute SELECT * FROM `t_news` WHERE status='Pending' AND MOD(id, 2) = 1 "
                       "ORDER BY id asc LIMIT 100"),
            1);
  // The opening's connection and those of the other workers.
  EXPECT_GE(log.connects(), 2);
  EXPECT_LE(log.connects(), 4);
}

}  // namespace
}  // namespace velkan::orm
