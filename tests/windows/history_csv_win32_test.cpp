// --history --csv on Windows: the file's CR LF line ends come out as they are, not as the
// CR CR LF that the C runtime's text mode makes of them, and a line feed inside a field stays
// one line feed.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process_win32.h"

namespace {

TEST(HistoryCsvWin32Test, LineEndsAreWrittenByteForByte) {
  const std::filesystem::path record =
      std::filesystem::temp_directory_path() / ("vek-csv-" + std::to_string(GetCurrentProcessId()) + ".jsonl");
  std::ofstream(record, std::ios::binary)
      << R"({"format":1,"start":"2026-12-17T07:24:34.123Z","host":"hall\nline 3","port":"COM3",)"
      << R"("adapter":{"serial_number":"=1+2"},"outcome":{"exit_status":0,"word":"updated"},"repeats":0})" << "\n";
  const vek::test::ChildEnd r = vek::test::RunChild(
      vek::test::BesideThisProgram(L"..\\..\\cli\\vek720-update.exe"), L"--history --csv --record \"" + record.wstring() + L"\"");
  std::filesystem::remove(record);
  ASSERT_EQ(r.exitCode, 0u) << r.err;
  const std::size_t headerEnd = r.out.find("\r\n");
  ASSERT_NE(headerEnd, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, 10), "start,end,");
  EXPECT_EQ(r.out.substr(headerEnd + 2),
            "2026-12-17T07:24:34.123Z,,\"hall\nline 3\",,,COM3,'=1+2,,,,,,,,,0,updated,0,,,,,\r\n");
}

}  // namespace
