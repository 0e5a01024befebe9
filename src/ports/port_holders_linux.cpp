#include "ports/port_holders.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/deadline.h"

namespace vek {

namespace {

// The kernel keeps 15 characters of a command name; anything longer did not come from it.
constexpr std::size_t kMaxCommandName = 64;
// Group entries with thousands of members need more than the usual 1 KiB; past this the
// group is not worth naming.
constexpr std::size_t kMaxGroupBuffer = 1 << 20;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

std::string CommandName(const std::string& processDir) {
  std::ifstream in(processDir + "/comm");
  std::string name;
  std::getline(in, name);
  if (name.size() > kMaxCommandName) name.resize(kMaxCommandName);
  return name;
}

// Only the link's text is read, never what it points to: a descriptor may be open on a hung
// network or FUSE mount, where a stat() through it would block for good. The kernel writes the
// path the file was opened by with every symlink resolved, so it equals the port's real path;
// a node opened as "... (deleted)" is gone and is not the port's anymore.
enum class Holds { No, Yes, Hidden };

Holds HasOpen(const std::string& processDir, const std::string& device, const Deadline& deadline) {
  const std::string fdDir = processDir + "/fd";
  const Dir fds(::opendir(fdDir.c_str()));
  // Gone meanwhile, or another user's: only the latter may be the holder.
  if (!fds) return errno == EACCES || errno == EPERM ? Holds::Hidden : Holds::No;
  // One byte more than the device's path: a longer text is no match and need not be read whole.
  std::string target(device.size() + 1, '\0');
  while (const dirent* fd = ::readdir(fds.get())) {
    if (deadline.expired()) return Holds::No;
    if (fd->d_name[0] == '.') continue;
    const ssize_t length = ::readlinkat(::dirfd(fds.get()), fd->d_name, target.data(), target.size());
    if (length >= 0 && std::string_view(target.data(), static_cast<std::size_t>(length)) == device) return Holds::Yes;
  }
  return Holds::No;
}

std::optional<int> Pid(const char* name) {
  if (!IsPid(name)) return std::nullopt;
  errno = 0;
  const long pid = std::strtol(name, nullptr, 10);
  if (errno != 0 || pid <= 0 || pid > INT32_MAX) return std::nullopt;
  return static_cast<int>(pid);
}

void SortByPid(std::vector<PortHolder>& processes) {
  std::sort(processes.begin(), processes.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
}

// The device's path with every symlink resolved: how the kernel names it in a descriptor link.
// This follows our own path to the port, never a descriptor.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

}  // namespace

HolderScan ScanHolders(const std::string& path, const std::string& procRoot, std::chrono::milliseconds budget) {
  const Deadline deadline(budget);
  HolderScan scan;
  const std::string device = RealPath(path);
  if (device.empty()) return scan;
  const Dir processes(::opendir(procRoot.c_str()));
  if (!processes) return scan;
  while (const dirent* entry = ::readdir(processes.get())) {
    if (deadline.expired()) break;
    const std::optional<int> pid = Pid(entry->d_name);
    if (!pid) continue;
    const std::string processDir = procRoot + "/" + entry->d_name;
    switch (HasOpen(processDir, device, deadline)) {
      case Holds::No: break;
      case Holds::Hidden: scan.hidden = true; break;
      case Holds::Yes: scan.holders.push_back({*pid, CommandName(processDir)}); break;
    }
  }
  SortByPid(scan.holders);
  return scan;
}

std::vector<PortHolder> ProcessesHolding(const std::string& path, const std::string& procRoot,
                                         std::chrono::milliseconds budget) {
  return ScanHolders(path, procRoot, budget).holders;
}

std::vector<PortHolder> RunningPortServices(const std::string& procRoot, std::chrono::milliseconds budget) {
  static constexpr std::string_view kServices[] = {"brltty", "ModemManager", "gpsd"};
  const Deadline deadline(budget);
  std::vector<PortHolder> running;
  const Dir processes(::opendir(procRoot.c_str()));
  if (!processes) return running;
  while (const dirent* entry = ::readdir(processes.get())) {
    if (deadline.expired()) break;
    const std::optional<int> pid = Pid(entry->d_name);
    if (!pid) continue;
    const std::string command = CommandName(procRoot + "/" + entry->d_name);
    if (std::find(std::begin(kServices), std::end(kServices), command) != std::end(kServices))
      running.push_back({*pid, command});
  }
  SortByPid(running);
  return running;
}

std::optional<std::chrono::milliseconds> DeviceAge(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto since = [](const timespec& t) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  };
  const auto born = std::min({since(st.st_atim), since(st.st_mtim), since(st.st_ctim)});
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - born);
}

bool ProcessRuns(const std::string& command, const std::string& procRoot, std::chrono::milliseconds budget) {
  const Deadline deadline(budget);
  const Dir processes(::opendir(procRoot.c_str()));
  if (!processes) return false;
  while (const dirent* entry = ::readdir(processes.get())) {
    if (deadline.expired()) return false;
    if (IsPid(entry->d_name) && CommandName(procRoot + "/" + entry->d_name) == command) return true;
  }
  return false;
}

std::string DeviceGroup(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
  for (std::size_t size = 1024; size <= kMaxGroupBuffer; size *= 2) {
    std::vector<char> buffer(size);
    struct group entry {};
    struct group* found = nullptr;
    const int error = ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) continue;
    if (error != 0 || found == nullptr) return {};
    return found->gr_name;
  }
  return {};
}

}  // namespace vek
