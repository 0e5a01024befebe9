// The firmware file of a several-port run, handed from the parent to its children as the
// parent read and checked it: the children never open the file, so a file rewritten while they
// start can neither give the loggers different images nor bring a header nobody checked.
// The parent makes one read-only copy that every child inherits (Linux: a sealed memfd;
// Windows: a read-only file mapping) and names it on the child's command line (--file-bytes).
// firmware_bytes_handoff_linux.cpp and _win32.cpp make and take the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vek::cli {

// What the child is told: the inherited descriptor (a HANDLE's value on Windows) and how many
// bytes it holds.
struct InheritedBytes {
  std::intptr_t handle = -1;
  std::size_t size = 0;
};

// "HANDLE:SIZE", both decimal.
std::string FormatInheritedBytes(const InheritedBytes& bytes);
// Nothing unless the text is two decimal numbers joined by ':' (no sign, no blank).
std::optional<InheritedBytes> ParseInheritedBytes(std::string_view text);

// The parent's copy, inheritable by the children it starts while the object lives; the
// descriptor (on POSIX close-on-exec, to be cleared in the child only) is closed at the end.
class BytesForChildren {
 public:
  // Nothing, and `why`, when the copy cannot be made.
  static std::unique_ptr<BytesForChildren> Make(std::string_view bytes, std::string& why);
  ~BytesForChildren();
  BytesForChildren(const BytesForChildren&) = delete;
  BytesForChildren& operator=(const BytesForChildren&) = delete;

  const InheritedBytes& Inherited() const { return inherited_; }

 private:
  explicit BytesForChildren(InheritedBytes inherited) : inherited_(inherited) {}
  InheritedBytes inherited_;
};

// In the child: the bytes the parent handed over, read whole; the descriptor is closed.
// Nothing, and `why`, when it holds no such bytes.
std::optional<std::string> TakeInheritedBytes(const InheritedBytes& bytes, std::string& why);

}  // namespace vek::cli
