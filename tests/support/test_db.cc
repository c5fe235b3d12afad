/*
 * Gives database tests their server settings, an admin connection, throwaway databases and a view
 * of the server's general log. Settings come from the environment, and too few of them mean no
 * test database. For the log, a test notes the size, runs its statements, and then has everything
 * after that offset parsed into entries. Admin failures are reported as test failures and not
 * thrown, so the calling test goes on.
 */
#include "support/test_db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velkan::testing {
namespace {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Reads one entry line of the general log, "[YYMMDD H:MM:SS]\t  ID Command\tArgument";
// false for the other lines, which continue the previous entry's argument.
bool ParseLogEntry(const std::string& line, LogEntry* entry) {
  const auto digit = [&](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  size_t i = 0;
  // The timestamp is optional; without one, i stays 0 and only the blanks are skipped. For a line
  // of two tabs and "12 Quit", the id is 12, the command is "Quit", and the argument is empty
  // because no tab follows.
  if (line.size() > 7 && std::all_of(line.begin(), line.begin() + 6, ::isdigit) && line[6] == ' ') {
    i = 7;
    while (i < line.size() && (line[i] == ' ' || line[i] == ':' || digit(i))) ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const size_t id_start = i;
  while (digit(i)) ++i;
  if (i == id_start || i >= line.size() || line[i] != ' ') return false;
  const size_t tab = line.find('\t', i + 1);
  const std::string command =
      line.substr(i + 1, tab == std::string::npos ? std::string::npos : tab - i - 1);
  // A command consists of letters and spaces, as in "Close stmt". This turns away continuation
  // lines of a statement that happen to begin with a number followed by other text.
  if (command.empty() || !std::all_of(command.begin(), command.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == ' ';
      })) {
    return false;
  }
  entry->connection = std::stoll(line.substr(id_start, i - id_start));
  entry->command = command;
  entry->argument = tab == std::string::npos ? "" : line.substr(tab + 1);
  return true;
}

}  // namespace

std::optional<TestDbEnv> TestDbFromEnv() {
  TestDbEnv env{Getenv("VELKAN_TEST_DB_HOST"),   Getenv("VELKAN_TEST_DB_PORT"),
                Getenv("VELKAN_TEST_DB_SOCKET"), Getenv("VELKAN_TEST_DB_USER"),
                Getenv("VELKAN_TEST_DB_PASS"),   Getenv("VELKAN_TEST_DB_GENERAL_LOG")};
  // Socket, password and log path may be empty; host, port and user may not.
  if (env.host.empty() || env.port.empty() || env.user.empty()) return std::nullopt;
  return env;
}

bool TestDbRequired() { return Getenv("VELKAN_REQUIRE_TEST_DB") == "1"; }

AdminConnection::AdminConnection(const TestDbEnv& env, const std::string& database)
    : mysql_(mysql_init(nullptr)) {
  unsigned int port = static_cast<unsigned int>(std::stoul(env.port));
  // CLIENT_MULTI_STATEMENTS lets Exec send several statements in one text, as CreateNewsDatabase
  // does with its DROP and CREATE.
  if (!mysql_real_connect(mysql_, env.host.c_str(), env.user.c_str(), env.password.c_str(),
                          database.empty() ? nullptr : database.c_str(), port, nullptr,
                          CLIENT_MULTI_STATEMENTS)) {
    ADD_FAILURE() << "admin connection: " << mysql_error(mysql_);
  }
  mysql_set_character_set(mysql_, "utf8mb4");
}

AdminConnection::~AdminConnection() { mysql_close(mysql_); }

void AdminConnection::Exec(const std::string& sql) {
  if (mysql_query(mysql_, sql.c_str()) != 0) {
    ADD_FAILURE() << "admin exec failed: " << mysql_error(mysql_) << "\n  " << sql;
    return;
  }
  // Drain every result of a multi-statement text.
  do {
    // The result is null for statements that return no rows. Every result has to be fetched before
    // the connection accepts the next command.
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  } while (mysql_next_result(mysql_) == 0);
  // mysql_next_result returns -1 when nothing is left and a positive number on an error. Both end
  // the loop, so a failure in a later statement is seen only here.
  if (mysql_errno(mysql_) != 0) ADD_FAILURE() << "admin exec failed: " << mysql_error(mysql_);
}

std::vector<std::vector<std::string>> AdminConnection::Rows(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (mysql_query(mysql_, sql.c_str()) != 0) {
    ADD_FAILURE() << "admin query failed: " << mysql_error(mysql_) << "\n  " << sql;
    return rows;
  }
  MYSQL_RES* res = mysql_store_result(mysql_);
  // Null here also covers a statement that has no result set, which gives an empty list.
  if (res == nullptr) return rows;
  unsigned int n = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    // The lengths belong to the current row, so they are fetched again each time. They keep values
    // with embedded zero bytes whole.
    unsigned long* lengths = mysql_fetch_lengths(res);
    std::vector<std::string> values;
    for (unsigned int i = 0; i < n; ++i) {
      // A NULL column becomes the text "NULL", so it looks the same as a column that holds that
      // word.
      values.push_back(row[i] ? std::string(row[i], lengths[i]) : std::string("NULL"));
    }
    rows.push_back(std::move(values));
  }
  mysql_free_result(res);
  return rows;
}

std::string CreateNewsDatabase(const TestDbEnv& env, const std::string& prefix) {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at the same time, and the counter separates
  // calls within one. In process 1234 the first call with "update_forms" gives
  // update_forms_1234_0.
  std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  AdminConnection admin(env);
  // Process ids come round again, so an earlier run may have left a database of this name.
  admin.Exec("DROP DATABASE IF EXISTS `" + name + "`; CREATE DATABASE `" + name +
             "` CHARACTER SET utf8mb4");
  admin.Exec("CREATE TABLE `" + name +
             "`.t_news ("
             " id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
             " url VARCHAR(2048) NULL,"
             " content LONGTEXT NULL,"
             " brief TEXT NULL,"
             " status VARCHAR(32) NULL,"
             " title VARCHAR(512) NULL"
             ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  return name;
}

uint64_t GeneralLogSize(const TestDbEnv& env) {
  // Opened at its end, the file's read position is its size. A log that cannot be opened counts as
  // 0.
  std::ifstream in(env.general_log, std::ios::binary | std::ios::ate);
  return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

std::vector<LogEntry> GeneralLogSince(const TestDbEnv& env, uint64_t offset) {
  // The server logs a client's last commands (its Quit) a moment after the
  // client has gone: wait until the log has been still for 100 ms, or 1 s
  // at most while other tests keep writing to it.
  for (int waited = 0; waited < 1000; waited += 100) {
    uint64_t before = GeneralLogSize(env);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (GeneralLogSize(env) == before) break;
  }
  std::ifstream in(env.general_log, std::ios::binary);
  // The offset should come from GeneralLogSize, taken before the statements of interest.
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<LogEntry> entries;
  std::string line;
  LogEntry entry;
  while (std::getline(in, line)) {
    if (ParseLogEntry(line, &entry)) {
      entries.push_back(entry);
    } else if (!entries.empty()) {
      entries.back().argument += "\n" + line;
    }
  }
  return entries;
}

}  // namespace velkan::testing
