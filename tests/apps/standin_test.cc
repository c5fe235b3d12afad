// The demo's chat-completion stand-in, run as the demo runs it, with
// makeBrief as its client.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "brief/brief.h"
#include "support/run.h"

namespace velkan {
namespace {

// A file that does not exist yet reads as an empty string, which the wait for the port file relies
// on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// velkan-chat-standin in the background, its standard output in a file.
class Standin {
 public:
  Standin() : dir_(MakeDir()) {
    const std::string port_file = dir_ + "/port";
    pid_ = fork();
    if (pid_ == 0) {
      const int log = open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(log, 1);
      const std::string path = testing::Program("velkan-chat-standin");
      // execl returns only when it fails. The child then leaves through _exit, so it does not run
      // the test process's exit handlers or flush its copied buffers.
      execl(path.c_str(), path.c_str(), "--port-file", port_file.c_str(), nullptr);
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // atoi gives 0 for a missing or empty file, so polling goes on until a port is written. After
    // 20 seconds port_ stays 0, and the tests check for that.
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      port_ = std::atoi(ReadFile(port_file).c_str());
    }
  }
  ~Standin() {
    // Its log is written line by line; a gentle stop would wait for the
    // kept-alive connections to time out.
    kill(pid_, SIGKILL);
    // Reaps the child, so no zombie is left and nothing writes to the directory any more; rmdir
    // below needs it empty.
    waitpid(pid_, nullptr, 0);
    std::remove((dir_ + "/port").c_str());
    std::remove((dir_ + "/log").c_str());
    rmdir(dir_.c_str());
  }

  int port() const { return port_; }
  std::string log() const { return ReadFile(dir_ + "/log"); }

 private:
  static std::string MakeDir() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char dir[] = "/tmp/velkan-standin-XXXXXX";
    return mkdtemp(dir) == nullptr ? "/tmp" : dir;
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(ChatStandinTest, AnswersWithTheModelItWasAskedFor) {
  Standin standin;
  ASSERT_NE(standin.port(), 0) << "the stand-in did not start";
  httplib::Client client("127.0.0.1", standin.port());
  const auto answer = client.Post(
      "/v1/chat/completions",
      R"({"model":"llama3.1:8b","messages":[{"role":"user","content":"第一句。尾\r\n控制500字以内。"}]})",
      "application/json");
  // Stops the test before `answer` is dereferenced when the request got no response.
  ASSERT_TRUE(answer);
  const auto json = nlohmann::json::parse(answer->body);
  EXPECT_EQ(json["model"], "llama3.1:8b");
  // Neither the unfinished "尾" nor the length instruction on the second line may come back, only
  // the complete sentence.
  EXPECT_EQ(json["choices"][0]["message"]["content"], "第一句。");
}

TEST(ChatStandinTest, VelkanChatModelReachesIt) {
  Standin standin;
  ASSERT_NE(standin.port(), 0) << "the stand-in did not start";
  const std::string base_url = "http://127.0.0.1:" + std::to_string(standin.port()) + "/v1";
  // These variables change the test process itself, where makeBrief runs, and are removed
  // afterwards so that later tests do not see them.
  setenv("OPENAI_BASE_URL", base_url.c_str(), 1);
  setenv("VELKAN_CHAT_MODEL", "qwen2.5:7b-instruct", 1);
  unsetenv("OPENAI_API_KEY");
  // The last sentence, unfinished, is left out.
  EXPECT_EQ(brief::makeBrief("第一句。第二句。尾", brief::kOrmSuffix), "第一句。第二句。");
  unsetenv("VELKAN_CHAT_MODEL");
  unsetenv("OPENAI_BASE_URL");
  // The count is 1 because each Standin starts a fresh process.
  EXPECT_NE(standin.log().find("answered request 1 for model qwen2.5:7b-instruct, limit 300"),
            std::string::npos)
      << standin.log();
}

}  // namespace
}  // namespace velkan
