#include "link/vek720_comm_thread.h"

#include "firmware/catalogue.h"
#include "firmware/device_tables.h"
#include "link/crc8.h"
#include "link/evek.h"
#include "link/image_line_check.h"
#include "link/protocol.h"
#include "link/run_options.h"

namespace vek {

namespace p = protocol;

void TVEK720cCommThread::FormatRequest(uint16_t address, uint8_t command) {
  auto& r = FHex.HexRecord;
  r[0] = 1;
  r[1] = static_cast<uint8_t>(address >> 8);
  r[2] = static_cast<uint8_t>(address & 0xFF);
  r[3] = p::kRecordTypeRequest;
  r[4] = command;
  FHex.FormatHexRecord();
}

// A line that does not parse would otherwise be met half-way through programming, after the
// programming start request has erased the logger, and leave it without an application; a
// data record the bootloader cannot take would be skipped and leave its block erased under
// a run reported as a success. Every line is checked while the logger still holds its old
// firmware.
void TVEK720cCommThread::CheckImageLines(int32_t lastIndex) {
  for (int32_t i = 0; i < lastIndex; ++i) {
    if (!IsProgrammableImageLine(FHex, FWSelectedLine(i))) {
      Post(note::kConversionErrorAt, i);
      throw EVek(err::kConversion);
    }
  }
}

void TVEK720cCommThread::Process() {
  const auto& r = FHex.HexRecord;
  uint16_t DeviceClass = 0;
  uint16_t DeviceVersion = 0;

  // 1. Identify; a logger in its application is switched into its bootloader first.
  for (int Pass = 1; Pass <= 2; ++Pass) {
    SendCommand(true, p::kCmdIdentify, 0, 0, 0, 0, 0, 0);
    DeviceClass = BytesToWord(FRxBuffer[2], FRxBuffer[3]);
    DeviceVersion = BytesToWord(FRxBuffer[4], FRxBuffer[5]);
    Post(note::kDeviceClass, DeviceClass);
    Post(note::kDeviceVersion, DeviceVersion);
    if (p::IsBootloaderClass(DeviceClass)) break;
    if (CheckFirmware.load() && DeviceClass != p::kClassVek720) throw EVek(err::kNoUpdate);
    if (Pass == 2) throw EVek(err::kNoUpdate);
    const auto g = p::kEnterBootloaderGuard;
    SendCommand(false, p::kCmdEnterBootloader, g.arg1, 0, g.arg3, g.arg4, 0, 0);
    Sleep(kBootloaderStartPause);
  }
  const bool isBL = DeviceClass == p::kClassBootloaderBL;

  // 2. What the bootloader knows: platform, print, info word, and the class kept in flash.
  uint16_t PlatformCode = 0, PrintCode = 0, InfoValue = 0, UpdateClass = p::kClassVek720;
  if (!isBL) {
    FormatRequest(0x0000, p::kReqInfo);
    if (!SendRecord(FHex.HexLine, p::kInfoAnswerBytes, false)) throw EVek(err::kInvalidAnswer);
    FHex.HexLine = GetRxText();
    if (!FHex.ParseHexRecord()) throw EVek(err::kInvalidAnswer);
    PlatformCode = ValidPlatform(BytesToWord(r[4], r[5]));
    PrintCode = ValidPrint(BytesToWord(r[6], r[7]));
    InfoValue = BytesToWord(r[8], r[9]);

    UpdateClass = 0xFFFF;
    if (PlatformCode != 0xFFFF) {
      TMemoryLayout layout{};
      GetMemoryLayout(PlatformCode, layout);
      uint32_t address = static_cast<uint32_t>(layout[0].StartAddr);
      // BL3 counts 64-byte blocks, BL2 bytes.
      if (DeviceClass == p::kClassBootloaderBL3) address /= p::kBlockSize;
      FormatRequest(static_cast<uint16_t>(address), p::kReqFlashRead);
      if (!SendRecord(FHex.HexLine, p::kFlashReadAnswerBytes, false)) throw EVek(err::kInvalidAnswer);
      FHex.HexLine = GetRxText();
      if (!FHex.ParseHexRecord()) throw EVek(err::kInvalidAnswer);
      UpdateClass = ValidClass(BytesToWord(r[5], r[4]));  // kept low byte first
    }
  }
  Post(note::kPlatform, PlatformCode);
  Post(note::kPrint, PrintCode);
  Post(note::kInfo, InfoValue);
  Post(note::kUpdateClass, UpdateClass);

  // 3. Choose the image: the loaded file alone, or the embedded images in order.
  const bool fileOnly = SelectedImage.load() == 0;
  const int32_t firstCandidate = fileOnly ? 0 : 1;
  const int32_t lastCandidate = fileOnly ? 0 : FWImageCount();
  SelectedImage = -1;
  TBl3FileHeader SelectedHeader;
  for (int32_t index = firstCandidate; index <= lastCandidate; ++index) {
    Post(note::kCheckImage, index);
    SelectedHeader = FWGetHeader(index);
    const bool matches = (!CheckClass.load() || UpdateClass == SelectedHeader.vek_class) &&
                         (!CheckPlatform.load() || PlatformCode == SelectedHeader.vek_platform) &&
                         PrintCode == SelectedHeader.vek_print && DeviceVersion == SelectedHeader.vek_bl_ver &&
                         (SelectedHeader.vek_bl == 2 || SelectedHeader.vek_bl == 3);
    if (matches) {
      SelectedImage = index;
      break;
    }
  }
  if (SelectedImage.load() == -1) throw EVek(err::kNoImage);
  if (ReadInfoOnly.load()) throw EVek(err::kReadInfoOnly);

  // 4. The image must end in the end-of-file record, which is never sent.
  const int32_t LastIndex = FWSelectedLastLineIndex();
  if (LastIndex < 1) throw EVek(err::kLastLineWrong);
  if (FWSelectedLine(LastIndex) != p::kEndOfFileLine) throw EVek(err::kLastLineWrong);

  // 5. Start programming: this erases the logger's application.
  Post(note::kUpdateStart, FCmd);
  CheckImageLines(LastIndex);
  FormatRequest(0x0000, isBL ? p::kReqProgramStartBL : p::kReqProgramStart);
  SendRecord(FHex.HexLine, p::kProgramStartAnswerBytes, true);
  std::string VectorLine;

  // 6. Every data record but the vector block, each echoed and compared.
  std::string SentLine;
  for (int32_t i = 0; i < LastIndex; ++i) {
    FHex.HexLine = FWSelectedLine(i);
    SentLine = FHex.HexLine;
    if (!FHex.ParseHexRecord()) {
      Post(note::kConversionErrorAt, i);
      throw EVek(err::kConversion);
    }
    if (r[0] != p::kDataRecordBytes || r[3] != p::kRecordTypeData) {
      SetProgress(i, LastIndex);
      continue;
    }
    if (BytesToWord(r[1], r[2]) == p::kVectorBlock) {
      VectorLine = SentLine;
      Post(note::kVectorTable, 0);
      continue;
    }
    SendRecord(SentLine, p::kDataRecordBytes, true);
    ++ImageRecordsSent;
    FHex.HexLine = GetRxText();
    if (FHex.HexLine != SentLine) {
      Post(note::kEchoMismatchAt, i);
      throw EVek(err::kEchoMismatch);
    }
    SetProgress(i, LastIndex);
  }

  // 7. The vector block last: until it is in, the logger stays in its bootloader.
  if (!VectorLine.empty()) {
    Post(note::kVectorTable, 1);
    SendRecord(VectorLine, p::kDataRecordBytes, true);
    ++ImageRecordsSent;
    FHex.HexLine = GetRxText();
    if (FHex.HexLine != VectorLine) {
      Post(note::kEchoMismatchAt, LastIndex);
      throw EVek(err::kEchoMismatch);
    }
  }

  // 8. Restart.
  Sleep(kBeforeExitPause);
  FormatRequest(0x0000, isBL ? p::kReqExitBL : p::kReqExit);
  SendRecord(FHex.HexLine, 0, true);
  Sleep(kAfterExitPause);

  // 9. The restarted logger must report the class of the image just sent.
  SendCommand(true, p::kCmdIdentify, 0, 0, 0, 0, 0, 0);
  DeviceClass = BytesToWord(FRxBuffer[2], FRxBuffer[3]);
  Post(note::kDeviceClass, DeviceClass);
  if (DeviceClass != SelectedHeader.vek_class) throw EVek(err::kWrongClassAfterRestart);
}

}  // namespace vek
