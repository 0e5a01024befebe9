// The record file under the load it is made for: the children of a several-port run and a
// desktop program writing at once, a record at its bound, a place that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/update_record.h"
#include "app/update_record_reading.h"
#include "app/update_record_file.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vek-record-test-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    record_ = dir_ / "state" / "vek720" / "updates.jsonl";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A line like the programs write, as long as a real entry, telling who wrote it.
  static std::string Line(const std::string& writer, int n) {
    return nlohmann::json{{"format", kRecordFormat}, {"start", "2026-12-17T08:00:00.000Z"}, {"writer", writer},
                          {"n", n}, {"padding", std::string(600, 'x')}}
        .dump();
  }

  // Writers that append `perWriter` lines each at once: threads, each with its own file
  // handle as every process has, and (where there is fork) one more process.
  void WriteAtOnce(int threads, int perWriter, std::uintmax_t bound, std::uintmax_t keep) {
    const auto writeAll = [&](const std::string& writer) {
      for (int n = 0; n < perWriter; ++n) {
        const auto problem = AppendRecordLine(record_, Line(writer, n), bound, keep);
        if (problem) ADD_FAILURE() << writer << " " << n << ": " << *problem;
      }
    };
#ifndef _WIN32
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 0; n < perWriter; ++n)
        if (AppendRecordLine(record_, Line("process", n), bound, keep)) _exit(1);
      _exit(0);
    }
#endif
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) writers.emplace_back(writeAll, "thread" + std::to_string(t));
    for (auto& w : writers) w.join();
#ifndef _WIN32
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
  }

  RecordContents Contents() {
    std::string why;
    const auto text = ReadRecordText(record_, why);
    EXPECT_TRUE(text) << why;
    return ParseRecord(text.value_or(""));
  }

  fs::path dir_, record_;
};

#ifndef _WIN32
constexpr int kOtherProcesses = 1;
#else
constexpr int kOtherProcesses = 0;
#endif

TEST_F(RecordFileTest, WritersAtOnceLeaveOnlyWholeLines) {
  const int threads = 3, perWriter = 40;
  WriteAtOnce(threads, perWriter, kRecordBound, kRecordKeep);
  const RecordContents contents = Contents();
  EXPECT_TRUE(contents.skipped.empty()) << contents.skipped.front().line << ": " << contents.skipped.front().why;
  std::set<std::pair<std::string, int>> seen;
  for (const auto& r : contents.objects) seen.insert({r.object["writer"].get<std::string>(), r.object["n"].get<int>()});
  EXPECT_EQ(seen.size(), static_cast<size_t>((threads + kOtherProcesses) * perWriter));
  EXPECT_EQ(contents.objects.size(), seen.size());
}

#ifndef _WIN32
// The lock is what keeps one run's trim from cutting off another run's line: a writer must
// wait while anyone else holds it. It is on the lock file beside the record, which a trim's
// rename leaves in place.
TEST_F(RecordFileTest, AWriterWaitsWhileAnotherHoldsTheLock) {
  ASSERT_FALSE(AppendRecordLine(record_, Line("first", 0)));
  const auto sizeBefore = fs::file_size(record_);
  const int held = ::open((record_.string() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::optional<std::string> problem;
  std::thread writer([&] { problem = AppendRecordLine(record_, Line("second", 0)); });
  // Long enough for an append that does not wait to be done many times over.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fs::file_size(record_), sizeBefore);
  ::close(held);
  writer.join();
  EXPECT_FALSE(problem) << *problem;
  EXPECT_EQ(Contents().objects.size(), 2u);
}
#endif

TEST_F(RecordFileTest, AtItsBoundTheOldestLinesGoAndTheNewestStayWhole) {
  const std::uintmax_t bound = 8 * 1024, keep = 6 * 1024;
  const int threads = 3, perWriter = 40;  // about 100 KiB written through an 8 KiB record
  WriteAtOnce(threads, perWriter, bound, keep);
  EXPECT_LE(fs::file_size(record_), bound);
  const RecordContents contents = Contents();
  EXPECT_TRUE(contents.skipped.empty()) << contents.skipped.front().line << ": " << contents.skipped.front().why;
  ASSERT_FALSE(contents.objects.empty());
  // Every writer's lines that stayed are its newest, in order, ending with its last.
  std::map<std::string, std::vector<int>> kept;
  for (const auto& r : contents.objects) kept[r.object["writer"].get<std::string>()].push_back(r.object["n"].get<int>());
  const auto& last = contents.objects.back().object;
  EXPECT_EQ(last["n"], perWriter - 1) << last["writer"];
  for (const auto& [writer, numbers] : kept)
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << writer;
}

TEST_F(RecordFileTest, ATrimKeepsTheNewestWholeLinesThatFit) {
  const std::string line = Line("one", 0);  // about 670 bytes
  const std::uintmax_t each = line.size() + 1;
  for (int n = 0; n < 10; ++n) ASSERT_FALSE(AppendRecordLine(record_, Line("one", n), 10 * each, 4 * each));
  EXPECT_EQ(fs::file_size(record_), 10 * each);
  // The 11th passes the bound: what stays fits in 4 lines, the new one among them.
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 10), 10 * each, 4 * each));
  const RecordContents contents = Contents();
  ASSERT_TRUE(contents.skipped.empty());
  std::vector<int> numbers;
  for (const auto& r : contents.objects) numbers.push_back(r.object["n"]);
  EXPECT_EQ(numbers, (std::vector<int>{8, 9, 10}));
}

TEST_F(RecordFileTest, APlaceThatCannotBeWrittenSaysWhy) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "a-file") << "not a folder";
  // Under a file, as no permission stops root.
  const auto problem = AppendRecordLine(dir_ / "a-file" / "updates.jsonl", Line("one", 0));
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("folder"), std::string::npos) << *problem;

  fs::create_directories(record_);  // a folder where the file should be
  EXPECT_TRUE(AppendRecordLine(record_, Line("one", 0)));
}

TEST_F(RecordFileTest, AMissingRecordIsEmpty) {
  std::string why;
  const auto text = ReadRecordText(record_, why);
  ASSERT_TRUE(text) << why;
  EXPECT_EQ(*text, "");
}

}  // namespace
}  // namespace vek
