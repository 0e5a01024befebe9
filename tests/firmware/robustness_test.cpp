// Seeded random and mutated inputs for the record parser and the file reader. Fixed seeds
// keep failures reproducible; the asan preset turns any stray read into a failure.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/catalogue.h"
#include "firmware/embedded_image.h"
#include "firmware/firmware_file.h"
#include "firmware/hex_record.h"
#include "firmware_test_support.h"

namespace vek {
namespace {

constexpr int kRandomLines = 3000;
constexpr int kMutatedLines = 3000;
constexpr int kRandomFiles = 1500;
constexpr int kFilesOnDisk = 150;  // the disk round trip is slower; fewer suffice

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<uint32_t>(n)); }
  char Byte() { return static_cast<char>(engine_()); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  std::mt19937 engine_;
};

// A character as a broken line might hold it: mostly digits, sometimes the characters
// that matter to the framing, sometimes any byte.
char LineChar(Random& random) {
  static const std::string kLikely = "0123456789ABCDEF0123456789ABCDEF:abcdefG \r\n";
  return random.Below(8) == 0 ? random.Byte() : kLikely[random.Below(static_cast<int>(kLikely.size()))];
}

std::string Mutate(std::string line, Random& random) {
  const int edits = 1 + random.Below(3);
  for (int e = 0; e < edits; ++e) {
    const int at = line.empty() ? 0 : random.Below(static_cast<int>(line.size()));
    switch (random.Below(4)) {
      case 0:
        if (!line.empty()) line[at] = LineChar(random);
        break;
      case 1:
        line.insert(line.begin() + at, LineChar(random));
        break;
      case 2:
        if (!line.empty()) line.erase(line.begin() + at);
        break;
      default:
        line.resize(static_cast<std::size_t>(random.Below(static_cast<int>(line.size()) + 1)));
        break;
    }
  }
  return line;
}

// What every accepted line must satisfy: it is exactly what formatting its bytes gives,
// and the checksum helper agrees with the parser.
void CheckAccepted(const std::string& line, HexCodec& codec) {
  const uint8_t length = codec.HexRecord[0];
  ASSERT_LE(length, 64) << line;
  ASSERT_EQ(line.size(), 2u * length + 11) << line;
  ASSERT_EQ(HexTextChecksum(line.c_str() + 1, length + 5), 0) << line;
  ASSERT_TRUE(codec.FormatHexRecord());
  ASSERT_EQ(codec.HexLine, line);
}

TEST(RecordParserRobustnessTest, RandomLinesAreAcceptedOnlyWhenTheyReformatToThemselves) {
  Random random(0xC0FFEE);
  HexCodec codec;
  for (int i = 0; i < kRandomLines; ++i) {
    // Lengths around the valid ones, starting mostly with ":".
    std::string line(static_cast<std::size_t>(random.Below(150)), '\0');
    for (char& c : line) c = LineChar(random);
    if (!line.empty() && random.Below(4) != 0) line[0] = ':';
    codec.HexLine = line;
    if (codec.ParseHexRecord()) CheckAccepted(line, codec);
    if (HasFatalFailure()) return;
  }
}

TEST(RecordParserRobustnessTest, MutatedImageLinesAreAcceptedOnlyWhenTheyReformatToThemselves) {
  Random random(20171025);
  HexCodec codec;
  for (int i = 0; i < kMutatedLines; ++i) {
    const std::string original(EmbeddedFWLines[static_cast<std::size_t>(random.Below(1216))]);
    const std::string line = Mutate(original, random);
    codec.HexLine = line;
    if (codec.ParseHexRecord()) CheckAccepted(line, codec);
    if (HasFatalFailure()) return;
  }
}

// Any single digit changed into another digit changes the byte sum: the parser must see it.
TEST(RecordParserRobustnessTest, EverySingleDigitChangeIsRejected) {
  Random random(7);
  HexCodec codec;
  const std::string digits = "0123456789ABCDEF";
  for (int i = 0; i < kMutatedLines; ++i) {
    std::string line(EmbeddedFWLines[static_cast<std::size_t>(random.Below(1216))]);
    const std::size_t at = 1 + static_cast<std::size_t>(random.Below(static_cast<int>(line.size()) - 1));
    const char replacement = digits[(digits.find(line[at]) + 1 + random.Below(15)) % 16];
    line[at] = replacement;
    codec.HexLine = line;
    ASSERT_FALSE(codec.ParseHexRecord()) << line;
  }
}

// The line splitting as written down: BOM off the start, CR LF and lone CR become LF,
// split at LF, a final line end ends the last line instead of starting an empty one.
std::vector<std::string> ReferenceLines(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::string normalised;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised += text[i];
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < normalised.size()) {
    const std::size_t end = normalised.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(normalised.substr(start));
      break;
    }
    lines.push_back(normalised.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Files built from the pieces real files are made of, shuffled and damaged.
std::string RandomFile(Random& random) {
  static const std::vector<std::string> kEnds{"\r\n", "\n", "\r", "\r\r\n", ""};
  std::vector<std::string> pieces = test::EmbeddedHeaderLines();
  pieces.insert(pieces.end(), {":00000001FF", "class=-1", "class=99999999999999999999",
                               "date=", "=", "", "\xEF\xBB\xBF"});
  pieces.emplace_back(EmbeddedFWLines[0]);
  std::string text;
  const bool wellOrdered = random.Below(3) == 0;
  const int lineCount = random.Below(20);
  for (int i = 0; i < lineCount; ++i) {
    std::string piece = wellOrdered && i < 8 ? pieces[static_cast<std::size_t>(i)]
                                             : random.Pick(pieces);
    if (random.Below(4) == 0) piece = Mutate(piece, random);
    text += piece + (random.Below(10) == 0 ? random.Pick(kEnds) : "\r\n");
  }
  if (random.Below(2) == 0) text = "\xEF\xBB\xBF" + text;
  return text;
}

TEST(FileReaderRobustnessTest, ReaderSplitsAnyTextLikeTheReferenceAndHeaderErrorsAreConversions) {
  Random random(0x5EED);
  for (int i = 0; i < kRandomFiles; ++i) {
    const std::string text = RandomFile(random);
    {
      std::istringstream in(text);
      FirmwareTextReader reader(in, "random.fw");
      std::vector<std::string> lines;
      std::string line;
      while (reader.ReadLine(line)) lines.push_back(line);
      ASSERT_EQ(lines, ReferenceLines(text)) << testing::PrintToString(text);
    }
    std::istringstream in(text);
    FirmwareTextReader reader(in, "random.fw");
    TBl3FileHeader header;
    try {
      ASSERT_TRUE(ReadBl3FileHeader(reader, header));
    } catch (const FirmwareFileError& e) {
      ASSERT_EQ(e.Kind(), FirmwareFileErrorKind::Conversion) << e.what();
      ASSERT_TRUE(std::string(e.what()).starts_with("random.fw, line ")) << e.what();
    }
  }
}

class LoadRobustnessTest : public test::CatalogueFixture {};

// Loading from disk must agree with reading from memory: true exactly when the header
// reads, and then the lines are the reference lines without those holding "=".
TEST_F(LoadRobustnessTest, LoadingRandomFilesAgreesWithTheReaderInMemory) {
  Random random(0xF11E);
  test::TempDir dir;
  const std::string path = dir.File("random.fw");
  for (int i = 0; i < kFilesOnDisk; ++i) {
    const std::string text = RandomFile(random);
    test::WriteFileBytes(path, text);

    std::istringstream in(text);
    FirmwareTextReader reader(in, path);
    TBl3FileHeader expectedHeader;
    bool headerReads = true;
    try {
      ReadBl3FileHeader(reader, expectedHeader);
    } catch (const FirmwareFileError&) {
      headerReads = false;
    }

    SelectedImage = -1;
    ASSERT_EQ(LoadFirmwareFile(path), headerReads) << testing::PrintToString(text);
    if (headerReads) {
      std::vector<std::string> expectedLines = ReferenceLines(text);
      std::erase_if(expectedLines, [](const std::string& l) { return l.find('=') != l.npos; });
      ASSERT_EQ(LoadedFileHeader, expectedHeader);
      ASSERT_EQ(LoadedFileLines, expectedLines);
      ASSERT_EQ(SelectedImage.load(), 0);
    } else {
      ASSERT_TRUE(LoadedFileLines.empty());
      ASSERT_EQ(SelectedImage.load(), -1);
    }
  }
}

}  // namespace
}  // namespace vek
