/*
 * Checks how a run's settings are read from environment variables, and the parser for the shard
 * text. Both calls return a value with an error that tests true on failure, and messages are
 * compared word for word. The environment belongs to the whole process, so the fixture clears its
 * three variables around each test.
 */
#include "run/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velkan::run {
namespace {

TEST(ShardTest, Parse) {
  struct Case {
    std::string text;
    bool ok;
    int64_t index, count;
  } cases[] = {
      {"0/1", true, 0, 1},
      {"1/2", true, 1, 2},
      {"1023/1024", true, 1023, 1024},
      {"007/8", true, 7, 8},
      {"", false, 0, 0},
      {"1", false, 0, 0},
      {"2/2", false, 0, 0},
      {"0/0", false, 0, 0},
      {"0/1025", false, 0, 0},
      {"-1/2", false, 0, 0},
      {"+1/2", false, 0, 0},
      {"1/+2", false, 0, 0},
      {" 1/2", false, 0, 0},
      {"1/2 ", false, 0, 0},
      {"1/2/3", false, 0, 0},
      {"a/b", false, 0, 0},
      {"/2", false, 0, 0},
      {"1/", false, 0, 0},
      {"99999999999999999999/2", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [shard, err] = ParseShard(c.text);
    EXPECT_EQ(!err, c.ok) << err.message();
    // Rejected rows carry 0, 0 as filler, so the numbers are compared for accepted text alone.
    if (c.ok) {
      EXPECT_EQ(shard.index, c.index);
      EXPECT_EQ(shard.count, c.count);
      // Text() must give something ParseShard accepts again with the same index, even for input
      // with leading zeros such as 007/8.
      EXPECT_EQ(ParseShard(shard.Text()).value.index, c.index);
    }
  }
  EXPECT_EQ(ParseShard("2/2").err.message(),
            "VELKAN_SHARD: want I/N with 0 <= I < N <= 1024, got \"2/2\"");
}

class RunSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char* name : {"VELKAN_WORKERS", "VELKAN_SHARD", "VELKAN_METRICS_FILE"}) {
      unsetenv(name);
    }
  }
};

TEST_F(RunSettingsTest, DefaultsKeepOneThreadEveryRowNoFile) {
  // Set but empty must act like unset, giving one worker rather than an error.
  setenv("VELKAN_WORKERS", "", 1);
  auto [settings, err] = ReadRunSettings();
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(settings.workers, 1);
  EXPECT_FALSE(settings.shard);
  EXPECT_EQ(settings.metrics_file, "");
}

TEST_F(RunSettingsTest, ReadsAndRejects) {
  struct Case {
    const char* name;
    const char* value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"VELKAN_WORKERS", "64", ""},
      {"VELKAN_WORKERS", "0", "VELKAN_WORKERS: want a whole number from 1 to 64, got \"0\""},
      {"VELKAN_WORKERS", "65", "VELKAN_WORKERS: want a whole number from 1 to 64, got \"65\""},
      {"VELKAN_WORKERS", "four", "VELKAN_WORKERS: want a whole number from 1 to 64, got \"four\""},
      {"VELKAN_SHARD", "3/4", ""},
      {"VELKAN_SHARD", "4/4", "VELKAN_SHARD: want I/N with 0 <= I < N <= 1024, got \"4/4\""},
      {"VELKAN_METRICS_FILE", "/tmp/velkan.prom", ""},
      {"VELKAN_METRICS_FILE", "velkan.prom", ""},
      {"VELKAN_METRICS_FILE", "/nonexistent-velkan/velkan.prom",
       "VELKAN_METRICS_FILE: no folder \"/nonexistent-velkan\" for "
       "\"/nonexistent-velkan/velkan.prom\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Without this, "four" from an earlier row would still be set when the shard row "3/4" is
    // read, and its error would show up there.
    Clear();
    setenv(c.name, c.value, 1);
    auto [settings, err] = ReadRunSettings();
    // An accepted row expects an empty message, which is what a result without error returns.
    EXPECT_EQ(err.message(), c.error);
  }
  // The last row left a metrics path in a missing folder; setting all three variables with
  // overwrite on replaces it.
  setenv("VELKAN_WORKERS", "16", 1);
  setenv("VELKAN_SHARD", "1/3", 1);
  setenv("VELKAN_METRICS_FILE", "/tmp/x.prom", 1);
  auto [settings, err] = ReadRunSettings();
  ASSERT_FALSE(err);
  EXPECT_EQ(settings.workers, 16);
  // Stops the test here if no shard was read, since the next line dereferences it.
  ASSERT_TRUE(settings.shard);
  EXPECT_EQ(settings.shard->Text(), "1/3");
  EXPECT_EQ(settings.metrics_file, "/tmp/x.prom");
}

}  // namespace
}  // namespace velkan::run
