// Whole runs of build/velkan-sql over seeded rows: the private MariaDB, a
// fake article server and a fake chat-completion service. Each test checks
// the console lines, the rows afterwards and the statements that reached
// the server.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "db/test_dsn.h"
#include "encoding/decoder.h"
#include "support/fake_web.h"
#include "support/free_port.h"
#include "support/legacy_text.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan {
namespace {

using testing::ChatAnswer;
using testing::FakeWeb;
using Table = std::vector<std::vector<std::string>>;

// The instruction that the program appends to the article text; the tests compare whole prompts,
// so they need it byte for byte.
const std::string kSuffix = "\r\n通过以上内容，生成中文概要，文字控制500字以内。";
const std::string kKey = "sk-test-" + std::to_string(getpid()) + "-key";

// One t_news row to be seeded, with nullopt for SQL NULL. The default status is the one that the
// pass picks up. The id is a string so that tests can use keys that are no signed 64-bit integer.
struct Row {
  std::string id;
  std::optional<std::string> url;
  std::optional<std::string> content;
  std::optional<std::string> brief;
  std::string status = "Brief";
};

std::string Literal(testing::AdminConnection& admin, const std::optional<std::string>& s) {
  if (!s) return "NULL";
  // The escape call may double every byte and adds a NUL, hence this size; it returns the length
  // without the NUL, to which the buffer is then cut.
  std::string out(s->size() * 2 + 1, '\0');
  out.resize(mysql_real_escape_string(admin.raw(), out.data(), s->data(), s->size()));
  return "'" + out + "'";
}

// The id goes into the statement unquoted, so it must be a number that SQL can read, such as 4001
// or 4001.5.
void Insert(testing::AdminConnection& admin, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    admin.Exec("INSERT INTO t_news (id, url, content, brief, status) VALUES (" + r.id + ", " +
               Literal(admin, r.url) + ", " + Literal(admin, r.content) + ", " +
               Literal(admin, r.brief) + ", " + Literal(admin, r.status) + ")");
  }
}

// Shows NULL in the form in which the rows read back from the table are expected to show it.
std::string Text(const std::optional<std::string>& s) { return s ? *s : "NULL"; }

// The rows as the table holds them, in the column order of Row.
Table Expected(const std::vector<Row>& rows) {
  Table t;
  for (const Row& r : rows)
    t.push_back({r.id, Text(r.url), Text(r.content), Text(r.brief), r.status});
  return t;
}

// Sorted by id, so a test must list its rows in ascending order for the comparison with Expected
// to hold.
Table Stored(testing::AdminConnection& admin) {
  return admin.Rows("SELECT id, url, content, brief, status FROM t_news ORDER BY id");
}

// `tag` followed by `unit` repeated up to exactly `bytes` bytes.
std::string Filled(const std::string& tag, size_t bytes, const std::string& unit = "x") {
  std::string s = tag;
  while (s.size() < bytes) s += unit;
  // A unit of several bytes can overshoot, and so can a tag that is too long; the test then fails
  // here rather than run with a wrong length.
  EXPECT_EQ(s.size(), bytes) << "filler does not divide the length";
  return s;
}

std::string Repeat(const std::string& unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// Puts a backslash before each regex metacharacter ("$&" stands for the match), so that "a.b"
// becomes "a\.b" and matches only itself.
std::string Escaped(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// What RunPass gathers from one run: the program's own output, and its updates as the server's
// general log recorded them.
struct PassRun {
  testing::RunResult result;
  std::string pass_out;                  // standard output from the "loopLen" line on
  std::vector<std::string> update_sql;   // each update as prepared
  std::vector<std::string> update_args;  // each update as executed, values written in
  int update_connections = 0;            // connections that ran an update
};

PassRun RunPass(const testing::TestDbEnv& env, const std::string& db, const FakeWeb& web,
                std::map<std::string, std::string> extra_env = {}) {
  std::map<std::string, std::string> program_env = {
      {"DB_HOST", env.host},   {"DB_PORT", env.port},     {"DB_NAME", db},
      {"DB_USER", env.user},   {"DB_PASS", env.password}, {"OPENAI_BASE_URL", web.ChatBaseUrl()},
      {"OPENAI_API_KEY", kKey}};
  // merge() leaves keys that are already present alone, so extra_env can add variables but not
  // replace the ones above.
  program_env.merge(extra_env);
  // Taken before the program starts, so that only log entries written from here on are read.
  uint64_t offset = testing::GeneralLogSize(env);
  PassRun run;
  run.result = testing::RunProgram(testing::Program("velkan-sql"), {}, program_env, 25);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  // Neither the database password nor the API key may show up in anything the program prints,
  // whatever else a test checks.
  for (const std::string& secret : {env.password, kKey}) {
    EXPECT_EQ(run.result.out.find(secret), std::string::npos);
    EXPECT_EQ(run.result.err.find(secret), std::string::npos);
  }
  // Output before this line is not compared; if the line is missing, pass_out stays empty.
  size_t at = run.result.out.find("loopLen ");
  EXPECT_NE(at, std::string::npos) << run.result.out;
  if (at != std::string::npos) run.pass_out = run.result.out.substr(at);

  // `ours` holds the connections opened on this test's database during the run. The tests open
  // their admin connection before they call RunPass, so its Connect entry lies before the offset
  // and its statements are not counted.
  std::set<int64_t> ours, updating;
  for (const auto& e : testing::GeneralLogSince(env, offset)) {
    if (e.command == "Connect" && e.argument.find(" on " + db) != std::string::npos) {
      ours.insert(e.connection);
    }
    if (!ours.count(e.connection) || !e.argument.starts_with("update ")) continue;
    // A prepared update is logged twice: at Prepare with its question marks, which shows the
    // columns it names, and at Execute with the values filled in.
    if (e.command == "Prepare") {
      run.update_sql.push_back(e.argument);
      updating.insert(e.connection);
    }
    if (e.command == "Execute") run.update_args.push_back(e.argument);
  }
  run.update_connections = static_cast<int>(updating.size());
  return run;
}

// The brief the fake service writes for a prompt: its leading tag (up to
// the first space) after "摘要 ", unless the test's table names an answer
// for that tag.
FakeWeb::Chat ChatByTag(std::map<std::string, ChatAnswer> special = {}) {
  // The table is captured by value because the returned function outlives this call. A prompt
  // without a space counts as a tag in full.
  return [special](const std::string& prompt) {
    std::string tag = prompt.substr(0, prompt.find(' '));
    auto it = special.find(tag);
    return it != special.end() ? it->second : ChatAnswer{200, "摘要 " + tag};
  };
}

// Every path of the write-back: which columns each row's update names,
// what the row holds afterwards, and that rows outside the batch are left
// alone.
TEST(BatchPassTest, WriteBackByPath) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "pass_paths");
  // Three special answers: a service error, an empty brief, and a brief with both LF and CRLF
  // breaks, which must reach the console and the table unchanged.
  FakeWeb web(ChatByTag({{"R4005", {500, "the service is overloaded"}},
                         {"R4006", {200, ""}},
                         {"R4007", {200, "第一行\n第二行\r\n第三行"}}}));
  // Built on an unused port, so that the fetch fails to connect instead of getting an error page.
  const std::string gone = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/gone";
  // Exactly 1024 bytes each, the least length that counts as enough text; a row that stores one of
  // these needs no fetch.
  const std::string long4000 = Filled("R4000 ", 1024), long4001 = Filled("R4001 ", 1024),
                    long4002 = Filled("R4002 ", 1024), long4005 = Filled("R4005 ", 1024),
                    long4006 = Filled("R4006 ", 1024), long4007 = Filled("R4007 ", 1024);
  web.AddPage("/p4002", testing::PageWithText(long4002));
  web.AddPage("/p4003", testing::PageWithText("R4003 太短"));
  web.AddPage("/p4006", testing::PageWithText(long4006));
  // Pages for rows that must not be fetched. Their text is long enough to be briefed, so a wrong
  // fetch would also show in the row.
  for (const char* path : {"/p3999", "/p4000", "/p4001", "/p4008"}) {
    web.AddPage(path, testing::PageWithText(Filled("unwanted ", 2000)));
  }
  // Rows 3999 and 4000 lie below the ids that the pass takes and 4008 has another status, which
  // leaves the seven rows from 4001 to 4007. They combine enough or too little stored text, a
  // long, short or unreachable page, and a good, empty or failed brief.
  std::vector<Row> rows = {
      {"3999", web.Url("/p3999"), "short", std::nullopt},
      {"4000", web.Url("/p4000"), long4000, std::nullopt},
      {"4001", web.Url("/p4001"), long4001, std::nullopt},
      {"4002", web.Url("/p4002"), "短", "old 4002"},
      {"4003", web.Url("/p4003"), "", "old 4003"},
      {"4004", gone, "R4004 short", "old 4004"},
      {"4005", web.Url("/p4005"), long4005, "old 4005"},
      {"4006", web.Url("/p4006"), "R4006 short", "old 4006"},
      {"4007", web.Url("/p4007"), long4007, "old 4007"},
      {"4008", web.Url("/p4008"), "short", "old 4008", "Picture"},
  };
  testing::AdminConnection admin(env, db);
  Insert(admin, rows);

  PassRun run = RunPass(env, db, web);

  // A pattern is needed because the cause of the failed connection is not fixed text; "[^\n]+"
  // stands for it and everything else is matched literally.
  EXPECT_TRUE(std::regex_match(
      run.pass_out,
      std::regex(Escaped("loopLen 7 <nil>\n"
                         "finish 4001 摘要 R4001\n"
                         "finish 4002 摘要 R4002\n"
                         "finish 4003 \n"
                         "get Html false Get \"" +
                         gone + "\": ") +
                 "[^\n]+" +
                 Escaped("\nfinish 4004 \n"
                         "ChatCompletion error: error, status code: 500, message: the service "
                         "is overloaded\n"
                         "finish 4005 \n"
                         "finish 4006 \n"
                         "finish 4007 第一行\n第二行\r\n第三行\n"))))
      << run.pass_out;

  // The index is the id minus 3999. Entries 0, 1 and 9 are not touched below, so those rows must
  // come back as they were seeded.
  std::vector<Row> after = rows;
  after[2].brief = "摘要 R4001";
  after[2].status = "Picture";
  after[3].content = long4002;
  after[3].brief = "摘要 R4002";
  after[3].status = "Picture";
  // The short page text is stored although it is too short for a brief; the old brief stays, since
  // the update does not name that column.
  after[4].content = "R4003 太短";
  after[4].status = "Delete";
  // After a failed fetch only the status changes; content and brief keep their old values.
  after[5].status = "Delete";
  // A service error empties the brief, just as the empty answer for 4006 does, and both rows end
  // as "Delete".
  after[6].brief = "";
  after[6].status = "Delete";
  after[7].content = long4006;
  after[7].brief = "";
  after[7].status = "Delete";
  after[8].brief = "第一行\n第二行\r\n第三行";
  after[8].status = "Picture";
  EXPECT_EQ(Stored(admin), Expected(after));

  EXPECT_EQ(run.update_sql, (std::vector<std::string>{
                                "update t_news set brief = ?,status = ? where id = ?",
                                "update t_news set content = ?,brief = ?,status = ? where id = ?",
                                "update t_news set content = ?,status = ? where id = ?",
                                "update t_news set status = ? where id = ?",
                                "update t_news set brief = ?,status = ? where id = ?",
                                "update t_news set content = ?,brief = ?,status = ? where id = ?",
                                "update t_news set brief = ?,status = ? where id = ?",
                            }));
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(run.update_args.size(), 7u);
  EXPECT_EQ(run.update_args[0],
            "update t_news set brief = '摘要 R4001',status = 'Picture' where id = 4001");
  EXPECT_EQ(run.update_args[2],
            "update t_news set content = 'R4003 太短',status = 'Delete' where id = 4003");
  EXPECT_EQ(run.update_args[3], "update t_news set status = 'Delete' where id = 4004");
  EXPECT_EQ(run.update_args[4], "update t_news set brief = '',status = 'Delete' where id = 4005");
  EXPECT_EQ(run.update_connections, 7) << "each update on a connection of its own";

  // Row 4004 is absent because its address is not served by the fake server; the others had enough
  // stored text or were outside the batch.
  EXPECT_EQ(web.Fetched(), (std::vector<std::string>{"/p4002", "/p4003", "/p4006"}));
  // The prompt of 4005 appears once, so the 500 answer was not tried again. Rows 4003 and 4004
  // never had enough text to send.
  EXPECT_EQ(web.Prompts(),
            (std::vector<std::string>{long4001 + kSuffix, long4002 + kSuffix, long4005 + kSuffix,
                                      long4006 + kSuffix, long4007 + kSuffix}));
}

// Lengths are bytes of UTF-8: 1024 is enough, 1023 is not, for the stored
// text (which decides the fetch) and for the extracted one (which decides
// the brief).
TEST(BatchPassTest, ByteThresholds) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "pass_bytes");
  struct Case {
    std::string name;
    std::string stored;
    std::optional<std::string> page_text;  // served, and expected to be fetched
    bool briefed;
  } cases[] = {
      {"stored 1024 bytes", Filled("a", 1024, "a"), std::nullopt, true},
      {"stored 1023 bytes, extracted 1024", Filled("b", 1023, "b"), Filled("c", 1024, "c"), true},
      {"stored 342 Chinese characters", Repeat("中", 342), std::nullopt, true},
      {"stored 341 Chinese characters, extracted 1024 bytes", Repeat("文", 341),
       Repeat("新", 341) + "x", true},
      {"stored 1000 ASCII letters, extracted 1023 bytes", Filled("d", 1000, "d"),
       Filled("e", 1023, "e"), false},
      {"stored empty, extracted 341 Chinese characters", "", Repeat("闻", 341), false},
      {"page without text", "旧文", "", false},
  };
  // Echoes the first three bytes of the prompt, one Chinese character or three ASCII letters, so
  // that each brief can be traced to its own text.
  FakeWeb web([](const std::string& prompt) {
    return ChatAnswer{200, "摘要" + prompt.substr(0, 3)};
  });
  std::vector<Row> rows, after;
  int id = 4001;
  for (const auto& c : cases) {
    std::string path = "/p" + std::to_string(id);
    // Only the cases that expect a fetch get a page; for the others the check below demands that
    // their path was never asked for.
    if (c.page_text) web.AddPage(path, testing::PageWithText(*c.page_text));
    rows.push_back({std::to_string(id++), web.Url(path), c.stored, std::nullopt});
  }
  testing::AdminConnection admin(env, db);
  Insert(admin, rows);

  RunPass(env, db, web);

  Table stored = Stored(admin);
  std::vector<std::string> fetched = web.Fetched(), prompts = web.Prompts();
  // Stored row i belongs to case i because the ids were given out in ascending order.
  ASSERT_EQ(stored.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The text the row must end with: a fetched text replaces the stored one even when it is
    // shorter or empty.
    const std::string text = c.page_text ? *c.page_text : c.stored;
    const std::string path = "/p" + rows[i].id;
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), path), c.page_text ? 1 : 0);
    EXPECT_EQ(std::count(prompts.begin(), prompts.end(), text + kSuffix), c.briefed ? 1 : 0);
    EXPECT_EQ(stored[i][2], text);
    EXPECT_EQ(stored[i][3], c.briefed ? "摘要" + text.substr(0, 3) : "NULL");
    EXPECT_EQ(stored[i][4], c.briefed ? "Picture" : "Delete");
  }
}

// VELKAN_CHAT_MAX_INPUT shortens what the service reads, never what the row
// keeps.
TEST(BatchPassTest, InputBudgetCutsOnlyThePrompt) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "pass_budget");
  // 1200 characters of 3 bytes each, well above both the 1024 bytes needed for a brief and the
  // budget set below.
  const std::string page_text = Repeat("新闻", 600);  // 3600 bytes
  FakeWeb web([](const std::string&) { return ChatAnswer{200, "摘要"}; });
  web.AddPage("/long", testing::PageWithText(page_text));
  testing::AdminConnection admin(env, db);
  Insert(admin, {{"4001", web.Url("/long"), "短", std::nullopt}});

  RunPass(env, db, web, {{"VELKAN_CHAT_MAX_INPUT", "1000"}});

  // 1000 bytes would split a character: 333 of them, 999 bytes.
  EXPECT_EQ(web.Prompts(), std::vector<std::string>{Repeat("新闻", 166) + "新" + kSuffix});
  const Table stored = Stored(admin);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][2], page_text);
  EXPECT_EQ(stored[0][3], "摘要");
  EXPECT_EQ(stored[0][4], "Picture");
}

// An update that the server refuses costs one "save" line; the rows after
// it are still handled, and the refused row waits for the next run.
TEST(BatchPassTest, FailedUpdateGoesOn) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "pass_save");
  FakeWeb web(ChatByTag());
  std::vector<Row> rows = {
      {"4001", web.Url("/a"), Filled("R4001 ", 1024), std::nullopt},
      {"4002", web.Url("/b"), Filled("R4002 ", 1024), "old"},
      {"4003", web.Url("/c"), Filled("R4003 ", 1024), std::nullopt},
  };
  testing::AdminConnection admin(env, db);
  Insert(admin, rows);
  // Makes the server refuse updates of this one row with error 1644, the code for a raised SIGNAL,
  // while its neighbours can still be written.
  admin.Exec(
      "CREATE TRIGGER refuse_4002 BEFORE UPDATE ON t_news FOR EACH ROW "
      "IF OLD.id = 4002 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; "
      "END IF");

  PassRun run = RunPass(env, db, web);
  EXPECT_EQ(run.pass_out,
            "loopLen 3 <nil>\n"
            "finish 4001 摘要 R4001\n"
            "finish 4002 摘要 R4002\n"
            "save Error 1644 (45000): refused by the test\n"
            "finish 4003 摘要 R4003\n");
  // Entry 1 is left out on purpose: the refused row keeps its old brief and its status.
  std::vector<Row> after = rows;
  after[0].brief = "摘要 R4001";
  after[0].status = "Picture";
  after[2].brief = "摘要 R4003";
  after[2].status = "Picture";
  EXPECT_EQ(Stored(admin), Expected(after));

  // The trigger is still in place. Only 4002 has kept the "Brief" status, so the second run finds
  // one row and fails on it in the same way.
  PassRun again = RunPass(env, db, web);
  EXPECT_EQ(again.pass_out,
            "loopLen 1 <nil>\n"
            "finish 4002 摘要 R4002\n"
            "save Error 1644 (45000): refused by the test\n");
  EXPECT_EQ(Stored(admin), Expected(after));
}

// NULL content reads as the empty text (a fetch), a NULL url as an address
// that cannot be fetched.
TEST(BatchPassTest, NullContentAndUrl) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "pass_null");
  FakeWeb web(ChatByTag());
  const std::string page_text = Filled("R4001 ", 1100), long4003 = Filled("R4003 ", 1024);
  web.AddPage("/p4001", testing::PageWithText(page_text));
  // Row 4003 shows that a NULL address does no harm when the stored text is long enough, since
  // nothing is fetched then.
  std::vector<Row> rows = {
      {"4001", web.Url("/p4001"), std::nullopt, std::nullopt},
      {"4002", std::nullopt, std::nullopt, "old"},
      {"4003", std::nullopt, long4003, std::nullopt},
      {"4004", std::nullopt, "", std::nullopt},
  };
  testing::AdminConnection admin(env, db);
  Insert(admin, rows);

  PassRun run = RunPass(env, db, web);
  EXPECT_EQ(run.pass_out,
            "loopLen 4 <nil>\n"
            "finish 4001 摘要 R4001\n"
            "get Html false Get \"\": unsupported protocol scheme \"\"\n"
            "finish 4002 \n"
            "finish 4003 摘要 R4003\n"
            "get Html false Get \"\": unsupported protocol scheme \"\"\n"
            "finish 4004 \n");
  // Row 4002 keeps its NULL content and 4004 its empty text, because a failed fetch writes the
  // status alone.
  std::vector<Row> after = rows;
  after[0].content = page_text;
  after[0].brief = "摘要 R4001";
  after[0].status = "Picture";
  after[1].status = "Delete";
  after[2].brief = "摘要 R4003";
  after[2].status = "Picture";
  after[3].status = "Delete";
  EXPECT_EQ(Stored(admin), Expected(after));
}

// Keys are written back as they were read; a key that is not an integer
// leaves its row alone.
TEST(BatchPassTest, KeysOfOtherKinds) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  struct Case {
    std::string column;
    std::vector<std::string> ids;
    std::string out;
    bool written;
  } cases[] = {
      {"BIGINT UNSIGNED NOT NULL",
       {"4001", "18446744073709551615"},
       "loopLen 2 <nil>\nfinish 4001 摘要 R\nfinish 18446744073709551615 摘要 R\n",
       true},
      {"DECIMAL(20,1) NOT NULL",
       {"4001.5", "4002.0"},
       "loopLen 2 <nil>\nskip id 4001.5\nskip id 4002.0\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    std::string db = testing::CreateNewsDatabase(env, "pass_keys");
    testing::AdminConnection admin(env, db);
    admin.Exec("ALTER TABLE t_news MODIFY id " + c.column);
    FakeWeb web(ChatByTag());
    std::vector<Row> rows;
    // Enough stored text to need no fetch, and the same tag "R" in each row, which is why all the
    // briefs are equal.
    for (const auto& id : c.ids) rows.push_back({id, web.Url("/p"), Filled("R ", 1024), "old"});
    Insert(admin, rows);

    PassRun run = RunPass(env, db, web);
    EXPECT_EQ(run.pass_out, c.out);
    std::vector<Row> after = rows;
    for (Row& r : after) {
      if (!c.written) continue;
      r.brief = "摘要 R";
      r.status = "Picture";
    }
    EXPECT_EQ(Stored(admin), Expected(after));
    EXPECT_TRUE(web.Fetched().empty());
  }
}

// A page in GBK that declares nothing and a page of random bytes: each row
// ends finished with UTF-8 text (the article's own characters sent and
// stored for the GBK page), and the next run fetches neither again.
TEST(BatchPassTest, LegacyAndBinaryPagesEndInFinishedRows) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "pass_legacy");
  FakeWeb web(ChatByTag());
  // Twenty sentences of 34 characters give 2040 bytes of UTF-8 after the 6-byte tag, enough for a
  // brief.
  const std::string article =
      "R4001 " + Repeat("国家统计局今天发布数据，前三季度经济运行总体平稳，就业形势保持稳定。", 20);
  // Neither the content type nor the markup names a charset, so the encoding has to be found from
  // the bytes. The title must not end up in the stored text.
  web.AddPage("/gbk",
              testing::EncodeAs("<html><head><title>新闻</title></head><body><p>" + article +
                                    "</p></body></html>",
                                "GBK"),
              "text/html");
  web.AddPage("/random", testing::RandomBytes(8192), "text/html");
  testing::AdminConnection admin(env, db);
  Insert(admin, {{"4001", web.Url("/gbk"), "short", std::nullopt},
                 {"4002", web.Url("/random"), "short", std::nullopt}});

  PassRun first = RunPass(env, db, web);
  EXPECT_EQ(first.pass_out.find("save"), std::string::npos) << first.pass_out;
  const Table stored = Stored(admin);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0],
            (std::vector<std::string>{"4001", web.Url("/gbk"), article, "摘要 R4001", "Picture"}));
  // What text comes out of random bytes is not fixed here, so the checks ask only that the row is
  // finished and holds new, valid UTF-8.
  EXPECT_NE(stored[1][4], "Brief");
  EXPECT_NE(stored[1][2], "short") << "the page's text replaces the stored one";
  EXPECT_TRUE(encoding::IsUtf8(stored[1][2]));
  ASSERT_FALSE(web.Prompts().empty());
  EXPECT_EQ(web.Prompts()[0], article + kSuffix);

  PassRun second = RunPass(env, db, web);
  EXPECT_EQ(second.pass_out, "loopLen 0 <nil>\n");
  // The fake server's list covers both runs, so two entries mean that the second run fetched
  // nothing.
  EXPECT_EQ(web.Fetched(), (std::vector<std::string>{"/gbk", "/random"}));
}

}  // namespace
}  // namespace velkan
