#include "cli/port_holders.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vek::cli {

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

// A device may have several names (a symlink in /dev/serial/by-id, a copy of the node): the
// device number decides. Other files are the same when their inode is.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

bool HasOpen(const std::string& processDir, const struct stat& device) {
  const std::string fdDir = processDir + "/fd";
  const Dir fds(::opendir(fdDir.c_str()));
  if (!fds) return false;  // gone meanwhile, or another user's
  while (const dirent* fd = ::readdir(fds.get())) {
    if (fd->d_name[0] == '.') continue;
    struct stat target {};
    // stat follows the descriptor's link to what it has open.
    if (::stat((fdDir + "/" + fd->d_name).c_str(), &target) == 0 && SameFile(device, target)) return true;
  }
  return false;
}

}  // namespace

std::vector<PortHolder> ProcessesHolding(const std::string& path, const std::string& procRoot) {
  std::vector<PortHolder> holders;
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0) return holders;
  const Dir processes(::opendir(procRoot.c_str()));
  if (!processes) return holders;
  while (const dirent* entry = ::readdir(processes.get())) {
    if (!IsPid(entry->d_name)) continue;
    const std::string processDir = procRoot + "/" + entry->d_name;
    if (!HasOpen(processDir, device)) continue;
    errno = 0;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    if (errno != 0 || pid <= 0 || pid > INT32_MAX) continue;
    holders.push_back({static_cast<int>(pid), CommandName(processDir)});
  }
  std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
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

}  // namespace vek::cli
