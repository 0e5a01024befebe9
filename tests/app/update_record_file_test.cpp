// The record file under the load it is made for: the children of a several-port run and a
// desktop program writing at once, a record at its bound, a place that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "firmware/windows_prelude.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/update_record.h"
#include "app/update_record_reading.h"
#include "app/update_record_file.h"
#include "app/update_record_file_access.h"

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

// Bytes of a file, to see that a refused write changed none of them.
std::string BytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RecordFileTest, AFileThatIsNotARecordIsNeverWrittenNorTrimmed) {
  fs::create_directories(record_.parent_path());
  // A production line's own log, past the bound, so that an append would trim it.
  std::string log;
  for (int n = 0; log.size() < 20 * 1024; ++n) log += "08:00:0" + std::to_string(n % 10) + " unit passed\n";
  std::ofstream(record_, std::ios::binary) << log;
  const auto problem = AppendRecordLine(record_, Line("one", 0), 8 * 1024, 6 * 1024);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "it is not an update record (its first line is not an entry)");
  EXPECT_EQ(RecordPlaceProblem(record_), problem);
  EXPECT_TRUE(BytesOf(record_) == log) << fs::file_size(record_) << " bytes left";
  EXPECT_FALSE(fs::exists(record_.string() + ".lock"));
}

TEST_F(RecordFileTest, ATornLastLineDoesNotSwallowTheNextEntry) {
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 0)));
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 1)));
  // A crash in the middle of the next write.
  std::ofstream(record_, std::ios::binary | std::ios::app) << Line("one", 2).substr(0, 300);
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 3)));
  const RecordContents contents = Contents();
  std::vector<int> numbers;
  for (const auto& r : contents.objects) numbers.push_back(r.object["n"]);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 3}));
  ASSERT_EQ(contents.skipped.size(), 1u);
  EXPECT_EQ(contents.skipped[0].line, 3u);
}

TEST_F(RecordFileTest, ALinkAtTheRecordsNameIsNotFollowed) {
  fs::create_directories(record_.parent_path());
  const fs::path target = dir_ / "target.log";
  const std::string before = Line("elsewhere", 0) + "\n";  // a record, even: the link is what is refused
  std::ofstream(target, std::ios::binary) << before;
#ifndef _WIN32
  fs::create_symlink(target, record_);
#else
  // MinGW's std::filesystem makes none; Wine 8 says it made one and makes nothing.
  if (!CreateSymbolicLinkW(record_.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(record_.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here";
#endif
  const auto problem = AppendRecordLine(record_, Line("one", 0));
  ASSERT_TRUE(problem);
#ifndef _WIN32
  EXPECT_EQ(*problem, "it is a symbolic link, which is not followed");
#else
  EXPECT_EQ(*problem, "it is a reparse point (a link), which is not followed");
#endif
  EXPECT_EQ(RecordPlaceProblem(record_), problem);
  EXPECT_TRUE(BytesOf(target) == before);
  std::string why;
  EXPECT_FALSE(ReadRecordText(record_, why));
  EXPECT_EQ(why, *problem);

  // A dangling link: nothing is made where it points.
  fs::remove(target);
  EXPECT_TRUE(AppendRecordLine(record_, Line("one", 0)));
  EXPECT_FALSE(fs::exists(target));

#ifndef _WIN32
  // A link in the folders above is the user's own choice.
  fs::remove(record_);
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  EXPECT_FALSE(AppendRecordLine(dir_ / "linked" / "updates.jsonl", Line("one", 0)));
  EXPECT_TRUE(fs::exists(dir_ / "real" / "updates.jsonl"));
#endif
}

#ifndef _WIN32

TEST_F(RecordFileTest, TheFoldersMadeForTheRecordAreTheUsersAlone) {
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 0)));
  for (const fs::path& folder : {record_.parent_path(), record_.parent_path().parent_path()}) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
}

// What root must not write into: a file another user could have put there, or a hard link
// to a file that is not the record.
TEST_F(RecordFileTest, RootWritesOnlyARecordOfItsOwnWithOneName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, which alone refuses these";
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 0)));
  const std::string before = BytesOf(record_);

  ASSERT_EQ(::chown(record_.c_str(), 65534, 65534), 0);
  auto problem = AppendRecordLine(record_, Line("one", 1));
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "it belongs to user 65534, not to root, which does not write it");
  EXPECT_EQ(RecordPlaceProblem(record_), problem);
  ASSERT_EQ(::chown(record_.c_str(), 0, 0), 0);

  fs::create_hard_link(record_, dir_ / "second-name");
  problem = AppendRecordLine(record_, Line("one", 1));
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "it has 2 hard links, and root does not write such a file");
  EXPECT_TRUE(BytesOf(record_) == before);

  fs::remove(dir_ / "second-name");
  EXPECT_FALSE(AppendRecordLine(record_, Line("one", 1)));
}

TEST_F(RecordFileTest, AFifoAtTheRecordsNameMakesNobodyWait) {
  fs::create_directories(record_.parent_path());
  ASSERT_EQ(::mkfifo(record_.c_str(), 0600), 0);
  const auto begin = std::chrono::steady_clock::now();
  std::string why;
  EXPECT_FALSE(ReadRecordText(record_, why));
  EXPECT_EQ(why, "not a regular file");
  EXPECT_EQ(AppendRecordLine(record_, Line("one", 0)), "not a regular file");
  EXPECT_EQ(RecordPlaceProblem(record_), "not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST_F(RecordFileTest, AReaderWithoutTheLockFileStillReads) {
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 0)));
  // Where the lock file should be, something no one can open as one: as a read-only folder
  // of another user is to a reader that is not root.
  fs::remove(record_.string() + ".lock");
  fs::create_directory(record_.string() + ".lock");
  EXPECT_EQ(Contents().objects.size(), 1u);
  // A writer needs it, and says which.
  const auto problem = AppendRecordLine(record_, Line("one", 1));
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find(record_.string() + ".lock"), std::string::npos) << *problem;
}
#endif

// The step of a trim at which the writer is stopped, and the steps taken so far.
int g_stopAt = 0;
int g_steps = 0;
struct Stopped {};
void StopAtTheChosenStep() {
  if (++g_steps != g_stopAt) return;
#ifndef _WIN32
  ::raise(SIGKILL);
#else
  // No fork here: the writer's own unwinding stands in for its end, as it closes what a kill
  // would and renames nothing.
  throw Stopped{};
#endif
}

// Appends `line` with the writer stopped at step `stopAt`: true when it was stopped there,
// false when it ended first.
bool AppendStoppedAt(const fs::path& record, const std::string& line, int stopAt, std::uintmax_t bound,
                     std::uintmax_t keep) {
  g_stopAt = stopAt;
  g_steps = 0;
  WatchRecordSteps(&StopAtTheChosenStep);
#ifndef _WIN32
  const pid_t child = fork();
  if (child == 0) _exit(AppendRecordLine(record, line, bound, keep) ? 2 : 0);
  WatchRecordSteps(nullptr);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
#else
  bool stopped = false;
  try {
    EXPECT_FALSE(AppendRecordLine(record, line, bound, keep));
  } catch (const Stopped&) {
    stopped = true;
  }
  WatchRecordSteps(nullptr);
  return stopped;
#endif
}

TEST_F(RecordFileTest, AStopAtAnyStepOfATrimLeavesTheOldRecordOrTheNewOneWhole) {
  fs::create_directories(record_.parent_path());
  std::string old;
  for (int n = 0; n < 300; ++n) old += Line("one", n) + "\n";  // about 200 KiB: several pieces to copy
  const std::uintmax_t bound = old.size(), keep = old.size() / 2;
  std::vector<std::string> left;  // what each stop left
  int stopAt = 1;
  for (;; ++stopAt) {
    ASSERT_LT(stopAt, 1000) << "the trim never ends";
    std::ofstream(record_, std::ios::binary | std::ios::trunc) << old;
    if (!AppendStoppedAt(record_, Line("one", 300), stopAt, bound, keep)) break;
    left.push_back(BytesOf(record_));
  }
  // The run that was not stopped: the record as a trim leaves it.
  const std::string trimmed = BytesOf(record_);
  const RecordContents contents = Contents();
  EXPECT_TRUE(contents.skipped.empty());
  ASSERT_FALSE(contents.objects.empty());
  EXPECT_EQ(contents.objects.back().object["n"], 300);
  EXPECT_LE(trimmed.size(), keep);
  // Stopped at each write of the kept lines, at the flush and at the rename.
  EXPECT_GE(left.size(), 4u);
  for (size_t i = 0; i < left.size(); ++i)
    EXPECT_TRUE(left[i] == old || left[i] == trimmed)
        << "stopped at step " << i + 1 << ": " << left[i].size() << " bytes, " << ParseRecord(left[i]).objects.size()
        << " entries, " << ParseRecord(left[i]).skipped.size() << " lines skipped";
}

TEST_F(RecordFileTest, TheEarlyCheckMakesNoRecord) {
  EXPECT_FALSE(RecordPlaceProblem(record_));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_TRUE(fs::is_directory(record_.parent_path()));
  ASSERT_FALSE(AppendRecordLine(record_, Line("one", 0)));
  const std::string before = BytesOf(record_);
  EXPECT_FALSE(RecordPlaceProblem(record_));
  EXPECT_TRUE(BytesOf(record_) == before);

  // Places an append would fail in, told before.
  fs::create_directories(dir_);
  std::ofstream(dir_ / "a-file") << "not a folder";
  EXPECT_TRUE(RecordPlaceProblem(dir_ / "a-file" / "updates.jsonl"));
  EXPECT_TRUE(RecordPlaceProblem(record_.parent_path()));
}

TEST_F(RecordFileTest, AMissingRecordIsEmpty) {
  std::string why;
  const auto text = ReadRecordText(record_, why);
  ASSERT_TRUE(text) << why;
  EXPECT_EQ(*text, "");
}

}  // namespace
}  // namespace vek
