// The copy is a file mapping backed by the paging file: it has no name, and the handle the
// children inherit was made with read access only, so no child can change what the others read.
#include "firmware/windows_prelude.h"

#include <cstring>

#include "cli/firmware_bytes_handoff.h"

namespace vek::cli {

namespace {

std::string Failed(const char* call) { return std::string(call) + " failed, error " + std::to_string(::GetLastError()); }

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::unique_ptr<BytesForChildren> BytesForChildren::Make(std::string_view bytes, std::string& why) {
  // A mapping of no bytes cannot be made; one byte more than needed is never read.
  const auto size = static_cast<unsigned long long>(bytes.empty() ? 1 : bytes.size());
  const HANDLE writable = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                               static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  if (writable == nullptr) {
    why = Failed("CreateFileMappingW");
    return nullptr;
  }
  void* view = ::MapViewOfFile(writable, FILE_MAP_WRITE, 0, 0, bytes.size());
  if (view == nullptr && !bytes.empty()) {
    why = Failed("MapViewOfFile");
    ::CloseHandle(writable);
    return nullptr;
  }
  if (view != nullptr) {
    std::memcpy(view, bytes.data(), bytes.size());
    ::UnmapViewOfFile(view);
  }
  HANDLE readOnly = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, writable, self, &readOnly, FILE_MAP_READ, TRUE, 0)) {
    why = Failed("DuplicateHandle");
    ::CloseHandle(writable);
    return nullptr;
  }
  ::CloseHandle(writable);
  return std::unique_ptr<BytesForChildren>(
      new BytesForChildren(InheritedBytes{reinterpret_cast<std::intptr_t>(readOnly), bytes.size()}));
}

BytesForChildren::~BytesForChildren() { ::CloseHandle(AsHandle(inherited_.handle)); }

std::optional<std::string> TakeInheritedBytes(const InheritedBytes& inherited, std::string& why) {
  const HANDLE mapping = AsHandle(inherited.handle);
  std::optional<std::string> bytes;
  if (inherited.size == 0) {
    bytes.emplace();
  } else if (const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, inherited.size); view != nullptr) {
    // A size beyond the mapping's pages fails in MapViewOfFile, before anything is allocated.
    bytes.emplace(static_cast<const char*>(view), inherited.size);
    ::UnmapViewOfFile(view);
  } else {
    why = "handle " + std::to_string(inherited.handle) + ": " + Failed("MapViewOfFile");
  }
  ::CloseHandle(mapping);
  return bytes;
}

}  // namespace vek::cli
