// The whole velkan-orm program against the private MariaDB and a fake web.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "db/test_dsn.h"
#include "encoding/decoder.h"
#include "orm/capture.h"
#include "orm/server_log.h"
#include "support/fake_web.h"
#include "support/free_port.h"
#include "support/legacy_text.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan::orm {
namespace {

using testing::AdminConnection;
using testing::ChatAnswer;
using testing::FakeWeb;
using testing::RunResult;
using testing::TestDbEnv;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Page(const std::string& text) { return "<html><body>" + text + "</body></html>"; }

// Given to the program as its API key, and searched for in the output afterwards.
const std::string kKey = "sk-test-key-never-shown";
// Must equal, byte for byte, what the program appends to an article; otherwise the lengths in the
// briefs and the expected prompts no longer match.
const std::string kSuffix = "\r\n通过以上内容，生成中文概要，文字控制300字以内。";

// The chat service's brief of an article is "概要N字节", N being the
// article's length in bytes, or empty for an article that starts with
// "NOBRIEF".
ChatAnswer BriefOfLength(const std::string& prompt) {
  std::string article = prompt;
  if (article.ends_with(kSuffix)) article.resize(article.size() - kSuffix.size());
  if (article.starts_with("NOBRIEF")) return {200, ""};
  return {200, "概要" + std::to_string(article.size()) + "字节"};
}

// Runs the real program with the three settings that every run needs. insert() keeps entries that
// already exist, so a value that a test passes in env wins over the default here.
RunResult RunOrm(const std::string& dsn, const FakeWeb& web,
                 std::map<std::string, std::string> env = {}) {
  env.insert(
      {{"VELKAN_ORM_DSN", dsn}, {"OPENAI_BASE_URL", web.ChatBaseUrl()}, {"OPENAI_API_KEY", kKey}});
  return testing::RunProgram(testing::Program("velkan-orm"), {}, env, 60);
}

std::string Dsn(const TestDbEnv& env, const std::string& database) {
  return db::TestDsn(env, database, "charset=utf8");
}

// Standard output without the mapper's log entries, which begin with CR LF
// and the date and take two lines.
std::string ConsoleLines(const std::string& out) {
  // The colours are removed first, because the pattern expects the date right after the CR LF. It
  // then takes out the rest of that line and the whole next one.
  return std::regex_replace(Plain(out), std::regex("\r\n\\d{4}/\\d\\d/\\d\\d [^\n]*\n[^\n]*\n"),
                            "");
}

// One run over nine rows, each taking a different path, checked through the console lines, the
// final table, the prompts sent and the absence of secrets.
TEST(OrmPassTest, EveryPathEndsInTheTable) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  // The limit of 300 is counted in bytes: 100 Han characters of three UTF-8 bytes each just reach
  // it, and 299 ASCII letters just miss it.
  const std::string han300 = Repeat("新", 100);  // 100 characters, 300 bytes
  const std::string ascii299 = Repeat("a", 299);
  FakeWeb web(BriefOfLength);
  web.AddPage("/pages/p300.html", Page(han300));
  web.AddPage("/pages/p299.html", Page(ascii299));
  // Nothing listens at this address, so a row that uses it and still gets a brief was served from
  // its stored text without a fetch.
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/gone";

  std::string database = testing::CreateNewsDatabase(env, "orm_pass");
  AdminConnection admin(env, database);
  const std::string stored300 = Repeat("中", 100);
  // Lets the seed insert store a row with key 0 instead of having the server pick a number.
  admin.Exec("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')");
  // Rows 0 and 1 have enough stored text. Row 2 is one byte short and is fetched; row 3 is fetched
  // but still comes to 299 bytes; the fetch for row 4 fails; row 5 gets an empty brief. Row 6
  // cannot be saved, row 7 is not pending, and row 8 shows that the pass goes on after a failed
  // save.
  admin.Exec(
      "INSERT INTO t_news (id, url, content, brief, status, title) VALUES"
      " (0, '" +
      unreachable + "', '" + stored300 +
      "', '', 'Pending', 'zero id'),"
      " (1, '" +
      unreachable + "', '" + stored300 +
      "', 'old1', 'Pending', 'stored 300 bytes'),"
      " (2, '" +
      web.Url("/pages/p300.html") + "', '" + Repeat("x", 299) +
      "', NULL, 'Pending', NULL),"
      " (3, '" +
      web.Url("/pages/p299.html") +
      "', NULL, 'old3', 'Pending', 'extracted 299'),"
      " (4, '" +
      unreachable +
      "', 'short', 'old4', 'Pending', 'fetch fails'),"
      " (5, '" +
      unreachable + "', 'NOBRIEF" + Repeat("n", 300) +
      "', '', 'Pending', 'no brief'),"
      " (6, '" +
      unreachable + "', '" + stored300 +
      "', '', 'Pending', 'save fails'),"
      " (7, '" +
      unreachable +
      "', '', 'kept', 'Activated', 'not pending'),"
      " (8, '" +
      unreachable + "', '" + stored300 + "', '', 'Pending', 'after the failure')");
  admin.Exec(
      "CREATE TRIGGER refuse_6 BEFORE UPDATE ON t_news FOR EACH ROW "
      "IF OLD.id = 6 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row 6 is frozen'; END IF");

  RunResult run = RunOrm(Dsn(env, database), web);
  // Failures of single rows do not make the run as a whole fail.
  EXPECT_EQ(run.exit_status, 0) << run.err;

  std::string lines = ConsoleLines(run.out);
  std::smatch fetch_error;
  // The wording of the fetch error depends on the system, so it is taken from the output and put
  // back into the expected text. The rest is compared exactly.
  ASSERT_TRUE(std::regex_search(lines, fetch_error, std::regex("get Html false (.+)\n"))) << lines;
  // The two spaces before "Deactivated" surround an empty brief. Row 6 prints its "finish" line
  // before the save is tried, so that line alone does not mean that the row was stored.
  const std::string want =
      "finish 0 概要300字节 Activated\n"
      "finish 1 概要300字节 Activated\n"
      "finish 2 概要300字节 Activated\n"
      "skip 3\n"
      "finish 3  Deactivated\n"
      "get Html false " +
      fetch_error[1].str() +
      "\n"
      "finish 4  Deactivated\n"
      "finish 5  Deactivated\n"
      "finish 6 概要300字节 Activated\n"
      "save Error 1644 (45000): row 6 is frozen\n"
      "finish 8 概要300字节 Activated\n";
  EXPECT_EQ(lines, want);
  EXPECT_NE(Plain(run.out).find("row 6 is frozen\n["), std::string::npos)
      << "the mapper logs the failed update: " << run.out;

  // Rows 3, 4 and 5 lose their old briefs. Row 3 also gets the fetched text, while row 4 keeps
  // "short" because nothing arrived. Row 6 is unchanged and still pending, so a later run would
  // pick it up again.
  std::vector<std::vector<std::string>> table = {
      {"0", stored300, "概要300字节", "Activated"},
      {"1", stored300, "概要300字节", "Activated"},
      {"2", han300, "概要300字节", "Activated"},
      {"3", ascii299, "", "Deactivated"},
      {"4", "short", "", "Deactivated"},
      {"5", "NOBRIEF" + Repeat("n", 300), "", "Deactivated"},
      {"6", stored300, "", "Pending"},
      {"7", "", "kept", "Activated"},
      {"8", stored300, "概要300字节", "Activated"},
  };
  EXPECT_EQ(admin.Rows("SELECT id, content, brief, status FROM t_news ORDER BY id"), table);

  // Only texts of 300 bytes or more are sent, each with the 300 instruction.
  const std::string suffix = "\r\n通过以上内容，生成中文概要，文字控制300字以内。";
  // These belong to rows 0, 1, 2, 5, 6 and 8, in key order. Rows 3 and 4 are too short to be sent,
  // and row 7 is not selected.
  std::vector<std::string> prompts = {stored300 + suffix, stored300 + suffix,
                                      han300 + suffix,    "NOBRIEF" + Repeat("n", 300) + suffix,
                                      stored300 + suffix, stored300 + suffix};
  EXPECT_EQ(web.Prompts(), prompts);

  for (const std::string& secret : {env.password, kKey}) {
    EXPECT_EQ(run.out.find(secret), std::string::npos);
    EXPECT_EQ(run.err.find(secret), std::string::npos);
  }
}

// With VELKAN_EXTRACT=article the page's article alone is stored and
// briefed, without the navigation and footer around it.
TEST(OrmPassTest, ArticleMode) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  // Each sentence is 17 characters, or 51 bytes, so each paragraph has 204 bytes. Neither reaches
  // 300 alone; the article passes the limit only if both are extracted.
  const std::string p1 = Repeat("市政府周二宣布，老港口大桥将重建。", 4);
  const std::string p2 = Repeat("工程预计三月开工，明年年底前通车。", 4);
  FakeWeb web(BriefOfLength);
  web.AddPage("/pages/news.html",
              "<html><body><nav><a href=/>首页</a> <a href=/news>新闻</a></nav>"
              "<div class=article><p>" +
                  p1 + "</p><p>" + p2 +
                  "</p></div><footer>版权所有，未经许可不得转载。</footer>"
                  "</body></html>");
  std::string database = testing::CreateNewsDatabase(env, "orm_article");
  AdminConnection admin(env, database);
  // The stored text is too short to be briefed, which makes the program fetch the page.
  admin.Exec("INSERT INTO t_news (id, url, content, brief, status) VALUES (1, '" +
             web.Url("/pages/news.html") + "', 'short', '', 'Pending')");

  RunResult run = RunOrm(Dsn(env, database), web, {{"VELKAN_EXTRACT", "article"}});
  EXPECT_EQ(run.exit_status, 0) << run.err;

  // The paragraphs are joined by a single newline: 204 + 1 + 204 = 409 bytes, hence the brief
  // "概要409字节". Text from the navigation or footer would change that number.
  const std::string article = p1 + "\n" + p2;
  const std::string brief = "概要" + std::to_string(article.size()) + "字节";
  EXPECT_EQ(ConsoleLines(run.out), "finish 1 " + brief + " Activated\n");
  std::vector<std::vector<std::string>> table = {{"1", article, brief, "Activated"}};
  EXPECT_EQ(admin.Rows("SELECT id, content, brief, status FROM t_news"), table);
  const std::string suffix = "\r\n通过以上内容，生成中文概要，文字控制300字以内。";
  EXPECT_EQ(web.Prompts(), std::vector<std::string>{article + suffix});
}

// The only row is already finished, so the run must select, find nothing and end quietly without a
// chat request or an update.
TEST(OrmPassTest, NoPendingRowsPrintsNothing) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  FakeWeb web(BriefOfLength);
  std::string database = testing::CreateNewsDatabase(env, "orm_pass");
  AdminConnection admin(env, database);
  admin.Exec(
      "INSERT INTO t_news (id, url, content, brief, status) VALUES "
      "(1, 'http://127.0.0.1:9/x', '', 'b', 'Activated')");
  ServerLog server_log(env, database);
  RunResult run = RunOrm(Dsn(env, database), web);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(web.Prompts().empty());
  std::vector<std::string> sent = server_log.Statements();
  // With the run settings unset, the select is the plain one.
  ASSERT_GE(sent.size(), 2u);
  // The select is looked for at the end of the list, since the statements of the opening come
  // before it. The size check above keeps this index in range.
  EXPECT_EQ(sent[sent.size() - 2],
            "Prepare SELECT * FROM `t_news` WHERE status='Pending' ORDER BY id asc LIMIT ?");
  EXPECT_EQ(sent.back(),
            "Execute SELECT * FROM `t_news` WHERE status='Pending' ORDER BY id asc LIMIT 100");
  for (const std::string& s : sent) {
    EXPECT_EQ(s.find("UPDATE"), std::string::npos) << s;
  }
}

// Needs no test database, because the connection is meant to fail. The failure must show up in the
// mapper's log on standard output, on standard error and in the exit status, and none of the text
// may hold the password.
TEST(OrmPassTest, UnreachableDatabaseStopsBeforeAnyRow) {
  FakeWeb web(BriefOfLength);
  const std::string secret = "pw-Zr4-never-shown";
  RunResult run =
      RunOrm("root:" + secret + "@tcp(127.0.0.1:" + std::to_string(testing::UnusedPort()) +
                 ")/rental?charset=utf8",
             web);
  EXPECT_NE(run.exit_status, 0);
  std::string out = Plain(run.out);
  EXPECT_NE(out.find("[error] failed to initialize database, got error "), std::string::npos)
      << out;
  EXPECT_NE(run.err, "");
  EXPECT_EQ(out.find("finish"), std::string::npos);
  EXPECT_EQ(out.find(secret), std::string::npos) << out;
  EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
}

TEST(OrmPassTest, BadSettingStopsBeforeAnyRow) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  FakeWeb web(BriefOfLength);
  std::string database = testing::CreateNewsDatabase(env, "orm_pass");
  AdminConnection admin(env, database);
  admin.Exec(
      "INSERT INTO t_news (id, url, content, brief, status) VALUES "
      "(1, 'http://127.0.0.1:9/x', '', '', 'Pending')");
  // Each setting in turn gets a value that it cannot accept. The program must name the variable on
  // standard error and stop, and the one pending row must outlast all eight runs.
  for (const char* name : {"VELKAN_FETCH_TIMEOUT", "VELKAN_CHAT_TIMEOUT", "VELKAN_DB_TIMEOUT",
                           "VELKAN_CHAT_MAX_BYTES", "VELKAN_CHAT_RETRIES", "VELKAN_CHAT_MAX_INPUT",
                           "VELKAN_EXTRACT", "VELKAN_SITES"}) {
    RunResult run = RunOrm(Dsn(env, database), web, {{name, "soon"}});
    EXPECT_NE(run.exit_status, 0) << name;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("finish"), std::string::npos) << run.out;
  }
  std::vector<std::vector<std::string>> pending = {{"1", "Pending"}};
  EXPECT_EQ(admin.Rows("SELECT id, status FROM t_news"), pending);

  // The settings are checked before the database is opened: with both
  // wrong, the setting stops the program and the mapper logs nothing.
  TestDbEnv down = env;
  // Only the port differs from the working settings, so the database could not be opened if the
  // program got that far. Empty standard output shows that it did not, as the mapper would have
  // logged the failure there.
  down.port = std::to_string(testing::UnusedPort());
  RunResult run = RunOrm(Dsn(down, database), web, {{"VELKAN_FETCH_TIMEOUT", "soon"}});
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.err.find("VELKAN_FETCH_TIMEOUT"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// velkan-orm with several workers and a shard: each worker saves through a
// connection of its own, the select takes only the shard's rows, and each
// row's lines, its mapper log entries included, stay together.
TEST(OrmWorkersTest, ShardOfRowsOverFourWorkers) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  FakeWeb web(BriefOfLength);
  const std::string database = testing::CreateNewsDatabase(env, "orm_workers");
  AdminConnection admin(env, database);
  const std::string stored300 = Repeat("中", 100);
  // Of the keys 1 to 16, the shard "1/2" takes those with MOD(id, 2) = 1, which are the eight odd
  // ones.
  for (int id = 1; id <= 16; ++id) {
    admin.Exec("INSERT INTO t_news (id, url, content, status) VALUES (" + std::to_string(id) +
               ", 'u', '" + stored300 + "', 'Pending')");
  }
  // Row 5 lies in the shard, so one worker has a failed save while the others go on printing.
  admin.Exec(
      "CREATE TRIGGER refuse_5 BEFORE UPDATE ON t_news FOR EACH ROW "
      "IF OLD.id = 5 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row 5 is frozen'; END IF");
  // Created after the seeding and before the run, so that it covers the program's statements.
  ServerLog log(env, database);
  RunResult run =
      RunOrm(Dsn(env, database), web, {{"VELKAN_WORKERS", "4"}, {"VELKAN_SHARD", "1/2"}});
  EXPECT_EQ(run.exit_status, 0) << run.err;

  // Whole rows, each once: row 5 with the mapper's entry for its failed
  // update and the "save" line.
  const std::regex row(
      "finish (\\d+) 概要300字节 Activated\n"
      "(\r\n[^\n]* row 5 is frozen\n[^\n]*UPDATE `t_news` SET [^\n]* WHERE `id` = 5\n"
      "save Error 1644 \\(45000\\): row 5 is frozen\n)?");
  const std::string out = Plain(run.out);
  // Workers finish in no fixed order, so the keys are collected in a set and not compared as a
  // sequence.
  std::set<int> done;
  auto at = out.cbegin();
  // match_continuous makes each match begin exactly where the previous one ended. If lines of two
  // rows were mixed, or a stray line stood between them, the loop would stop early and leave at
  // short of the end.
  for (std::smatch m; at != out.cend() && std::regex_search(at, out.cend(), m, row,
                                                            std::regex_constants::match_continuous);
       at = m[0].second) {
    const int id = std::stoi(m[1]);
    // insert() reports false for a key that is already there, so a row handled twice is caught.
    EXPECT_TRUE(done.insert(id).second) << id;
    // The optional group holds the mapper's entry and the "save" line, which must follow row 5 and
    // no other.
    EXPECT_EQ(m[2].matched, id == 5) << id;
  }
  EXPECT_EQ(at, out.cend()) << std::string(at, out.cend());
  EXPECT_EQ(done, (std::set<int>{1, 3, 5, 7, 9, 11, 13, 15}));
  // In the shard only the refused row is still waiting; the check after it finds all eight even
  // rows untouched.
  EXPECT_EQ(admin.Rows("SELECT id FROM t_news WHERE status = 'Pending' AND MOD(id, 2) = 1"),
            (std::vector<std::vector<std::string>>{{"5"}}));
  EXPECT_EQ(admin.Rows("SELECT COUNT(*) FROM t_news WHERE status = 'Pending' AND MOD(id, 2) = 0"),
            (std::vector<std::vector<std::string>>{{"8"}}));

  const std::vector<std::string> statements = log.Statements();
  const std::string select =
      "SELECT * FROM `t_news` WHERE status='Pending' AND MOD(id, ?) = ? ORDER BY id asc LIMIT ?";
  // The rows are selected once and shared out; the workers do not each run a select.
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "Prepare " + select), 1);
  EXPECT_EQ(std::count(statements.begin(), statements.end(),
                       "Execute SELECT * FROM `t_news` WHERE status='Pending' AND MOD(id, 2) = 1 "
                       "ORDER BY id asc LIMIT 100"),
            1);
  // The opening's connection and those of the other workers.
  EXPECT_GE(log.connects(), 2);
  // At most one connection per worker, with the opening's counted among the four. The lower bound
  // only asks that a second one was made. connects() is current because Statements() was called
  // above.
  EXPECT_LE(log.connects(), 4);
}

// A page in GBK that declares nothing and a page of random bytes: each row
// ends finished with UTF-8 text (the article's own characters sent and
// stored for the GBK page), and the next run fetches neither again.
TEST(OrmPassTest, LegacyAndBinaryPagesEndInFinishedRows) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  // The sentence has 34 characters, or 102 bytes in UTF-8, so ten of them make 1020 bytes and the
  // brief is "概要1020字节". The page itself is sent in GBK, which has a different length, so the
  // number also shows that the text was converted.
  const std::string article =
      Repeat("国家统计局今天发布数据，前三季度经济运行总体平稳，就业形势保持稳定。", 10);
  FakeWeb web(BriefOfLength);
  // The header names no charset and neither does the page, so the encoding has to be found from
  // the bytes themselves.
  web.AddPage("/pages/gbk.html", testing::EncodeAs(Page(article), "GBK"), "text/html");
  web.AddPage("/pages/random.html", testing::RandomBytes(8192), "text/html");
  std::string database = testing::CreateNewsDatabase(env, "orm_legacy");
  AdminConnection admin(env, database);
  admin.Exec("INSERT INTO t_news (id, url, content, brief, status) VALUES (1, '" +
             web.Url("/pages/gbk.html") + "', 'short', '', 'Pending'), (2, '" +
             web.Url("/pages/random.html") + "', 'short', '', 'Pending')");

  RunResult run = RunOrm(Dsn(env, database), web);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ConsoleLines(run.out).find("save"), std::string::npos) << ConsoleLines(run.out);
  const auto rows = admin.Rows("SELECT id, content, brief, status FROM t_news ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  const std::string brief = "概要" + std::to_string(article.size()) + "字节";
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", article, brief, "Activated"}));
  // Random bytes may or may not yield enough text for a brief, so either final status is accepted.
  // What matters is that the row is no longer pending and holds valid UTF-8.
  EXPECT_NE(rows[1][3], "Pending");
  EXPECT_NE(rows[1][1], "short") << "the page's text replaces the stored one";
  EXPECT_TRUE(encoding::IsUtf8(rows[1][1]));
  const std::vector<std::string> prompts = web.Prompts();
  ASSERT_FALSE(prompts.empty());
  // Only the first prompt is checked: row 1 is handled first, and the random page may add a second
  // one.
  EXPECT_TRUE(prompts[0].starts_with(article + "\r\n")) << prompts[0];

  // Both rows are finished, so the second run has nothing to select. The prompt count must stay
  // the same, and the list of fetched paths must hold each page once for the two runs together.
  RunResult again = RunOrm(Dsn(env, database), web);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(ConsoleLines(again.out), "");
  EXPECT_EQ(web.Prompts().size(), prompts.size());
  EXPECT_EQ(web.Fetched(), (std::vector<std::string>{"/pages/gbk.html", "/pages/random.html"}));
}

// The test user has every privilege, so the server's init_connect skips its
// sessions; a user of `database` alone gets it, and through it sessions
// without strict mode (sql_mode=''). Returns that user's connection string.
std::string NonStrictDsn(const TestDbEnv& env, AdminConnection& admin,
                         const std::string& database) {
  // The process id keeps users of test runs on the same server apart, as users belong to the
  // server and not to a database.
  const std::string user = "lax_" + std::to_string(getpid());
  // init_connect is a server-wide setting that runs for each new session, so its IF clears the
  // mode for this user alone and gives any other session back the mode that it already had.
  admin.Exec("CREATE USER IF NOT EXISTS '" + user + "'@'%' IDENTIFIED BY 'lax-pw';" +
             "GRANT ALL ON `" + database + "`.* TO '" + user + "'@'%';" +
             "SET GLOBAL init_connect = \"SET SESSION sql_mode = IF(CURRENT_USER() = '" + user +
             "@%', '', @@SESSION.sql_mode)\"");
  return user + ":lax-pw@tcp(" + env.host + ":" + env.port + ")/" + database + "?charset=utf8";
}

// Keys are saved by their exact value; a row whose key is not an integer
// is left as it is, and no other row is written in its place.
TEST(OrmPassTest, KeysOfOtherKinds) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  const std::string stored300 = Repeat("中", 100);
  // The unsigned keys are 2^63, one more than a signed 64-bit integer can hold, and 2^64 - 1, the
  // largest of the type. The decimal 5002.00 is skipped although its value is whole, so the
  // column's kind decides and not the number. The text keys run without strict mode, where the
  // server is more lenient about values that do not convert.
  struct Case {
    std::string column;
    std::vector<std::string> pending;  // keys of the waiting rows
    std::string out;
    bool non_strict;
  } cases[] = {
      {"BIGINT UNSIGNED NOT NULL",
       {"9223372036854775808", "18446744073709551615"},
       "finish 9223372036854775808 概要300字节 Activated\n"
       "finish 18446744073709551615 概要300字节 Activated\n",
       false},
      {"DECIMAL(20,2) NOT NULL",
       {"5001.50", "5002.00"},
       "skip id 5001.50\nskip id 5002.00\n",
       false},
      {"VARCHAR(20) NOT NULL", {"abc", "x-1"}, "skip id abc\nskip id x-1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    FakeWeb web(BriefOfLength);
    std::string database = testing::CreateNewsDatabase(env, "orm_keys");
    AdminConnection admin(env, database);
    // The table is still empty here, so the column can change its type without converting any
    // keys.
    admin.Exec("ALTER TABLE t_news MODIFY id " + c.column);
    admin.Exec("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')");
    // Row 0 is the one at risk: MariaDB reads text such as "abc" as 0 when it compares it with a
    // number. It must come out unchanged in all the cases.
    admin.Exec(
        "INSERT INTO t_news (id, url, content, brief, status) VALUES ('0', 'u0', 'c0', "
        "'b0', 'Activated')");
    for (const std::string& id : c.pending) {
      admin.Exec("INSERT INTO t_news (id, url, content, brief, status) VALUES ('" + id +
                 "', 'u', '" + stored300 + "', 'old', 'Pending')");
    }
    // Taken after the seeding and before the run, as the expected table for the cases in which the
    // rows are skipped.
    const auto before =
        admin.Rows("SELECT id, url, content, brief, status FROM t_news ORDER BY id");
    ServerLog server_log(env, database);

    RunResult run =
        RunOrm(c.non_strict ? NonStrictDsn(env, admin, database) : Dsn(env, database), web);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(ConsoleLines(run.out), c.out);

    std::vector<std::vector<std::string>> want = {{"0", "u0", "c0", "b0", "Activated"}};
    // For skipped keys the table must equal the earlier copy, and no UPDATE may have been sent,
    // not even one that matched nothing.
    if (c.out.starts_with("skip")) {
      want = before;
      for (const std::string& s : server_log.Statements()) {
        EXPECT_EQ(s.find("UPDATE"), std::string::npos) << s;
      }
    } else {
      // The keys are listed in ascending order after row 0, which is the order that the final
      // select returns.
      for (const std::string& id : c.pending) {
        want.push_back({id, "u", stored300, "概要300字节", "Activated"});
      }
    }
    EXPECT_EQ(admin.Rows("SELECT id, url, content, brief, status FROM t_news ORDER BY id"), want);
  }
}

}  // namespace
}  // namespace velkan::orm
