// Firmware files whose names the ANSI calls cannot open: outside the code page, or longer
// than MAX_PATH. The files are made with the wide calls and the literal "\\?\" form, read
// back through the firmware layer by their UTF-8 names.
#include "firmware/windows_prelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/firmware_file_content.h"
#include "firmware/utf16_win32.h"

namespace vek {
namespace {

constexpr char kHeader[] =
    "bootloader=3\r\nbootloader version=0\r\nclass=26151\r\nversionH=3\r\nversionL=5\r\n"
    "platform=15\r\nprint=19\r\ndate=x\r\n:00000001FF\r\n";

// A folder of its own under the temporary folder, removed with everything in it.
class WideNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    root_ = L"\\\\?\\" + std::wstring(temp, length) + L"vek-wide-names-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr)) << ::GetLastError();
    made_.push_back(root_);
  }

  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (!::DeleteFileW(it->c_str())) ::RemoveDirectoryW(it->c_str());
    }
  }

  // Makes the folders of `relative` (steps separated by '\') below the root and the file at
  // its end; returns the file's name as this program keeps it (UTF-8, without "\\?\").
  std::string MakeFile(const std::wstring& relative, const char* content) {
    std::wstring path = root_;
    size_t start = 0;
    for (size_t next; (next = relative.find(L'\\', start)) != std::wstring::npos; start = next + 1) {
      path += L'\\' + relative.substr(start, next - start);
      EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
      made_.push_back(path);
    }
    path += L'\\' + relative.substr(start);
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (file == INVALID_HANDLE_VALUE) return {};
    made_.push_back(path);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, content, static_cast<DWORD>(std::char_traits<char>::length(content)), &written, nullptr));
    ::CloseHandle(file);
    return Utf16ToUtf8(std::wstring_view(path).substr(4));
  }

  std::wstring root_;
  std::vector<std::wstring> made_;
};

TEST_F(WideNamesTest, FilesOpenByTheirUtf8Names) {
  const std::wstring step = L"firmware-files-kept-for-the-service-technicians-bench";
  const struct Case {
    const char* what;
    std::wstring relative;
  } cases[] = {
      {"plain", L"v.fw"},
      {"outside the ANSI code page", L"\u0141\u00f3d\u017a.fw"},
      {"path over 260 characters", step + L"\\" + step + L"\\" + step + L"\\" + step + L"\\" + step + L"\\v.fw"},
  };
  for (const Case& c : cases) {
    const std::string name = MakeFile(c.relative, kHeader);
    ASSERT_FALSE(name.empty()) << c.what;
    if (c.relative.size() > MAX_PATH) {
      EXPECT_GT(name.size(), size_t{MAX_PATH}) << c.what;
    }
    const FirmwareFileContent content = ReadFirmwareFileContent(name);
    EXPECT_FALSE(content.OpenError.has_value()) << c.what << ": " << (content.OpenError ? content.OpenError->what() : "");
    EXPECT_EQ(content.Bytes, kHeader) << c.what;
  }
}

TEST_F(WideNamesTest, ANameThatIsNotUtf8IsRefusedByName) {
  // "\xC5" alone is half a character: it must not open whatever the ANSI code page makes of it.
  MakeFile(L"\u00c5.fw", kHeader);
  const std::string name = Utf16ToUtf8(root_.substr(4)) + "\\\xC5.fw";
  const FirmwareFileContent content = ReadFirmwareFileContent(name);
  ASSERT_TRUE(content.OpenError.has_value());
  EXPECT_NE(std::string(content.OpenError->what()).find("not valid UTF-8"), std::string::npos) << content.OpenError->what();
  EXPECT_TRUE(content.Bytes.empty());
}

TEST(LongFilePathTest, AbsoluteLiteralFormForEveryKindOfName) {
  const struct Case {
    const char* name;
    const wchar_t* path;
  } cases[] = {
      {"C:\\fw\\v.fw", L"\\\\?\\C:\\fw\\v.fw"},
      {"C:/fw/old/../v.fw", L"\\\\?\\C:\\fw\\v.fw"},  // the literal form would keep ".." and '/'
      {"\\\\server\\share\\v.fw", L"\\\\?\\UNC\\server\\share\\v.fw"},
      {"\\\\?\\C:\\fw\\v.fw", L"\\\\?\\C:\\fw\\v.fw"},
      {"\\\\.\\COM3", L"\\\\.\\COM3"},
      {"C:\\\xC5\x81\xC3\xB3""d\xC5\xBA.fw", L"\\\\?\\C:\\\u0141\u00f3d\u017a.fw"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongFilePath(c.name), std::wstring(c.path)) << c.name;
  EXPECT_EQ(LongFilePath("C:\\\xC5.fw"), std::nullopt);
}

TEST(LongFilePathTest, RelativeNamesStartAtTheCurrentFolder) {
  wchar_t current[MAX_PATH + 1];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, current);
  ASSERT_GT(length, 0u);
  std::wstring expected = L"\\\\?\\" + std::wstring(current, length);
  if (expected.back() != L'\\') expected += L'\\';
  EXPECT_EQ(LongFilePath("v.fw"), expected + L"v.fw");
}

}  // namespace
}  // namespace vek
