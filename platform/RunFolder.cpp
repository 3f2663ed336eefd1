#include "platform/RunFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Folders.h"
#include "platform/PartialFiles.h"
#include "platform/Paths.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRunPrefix = "run-";
constexpr const char* kLockName = ".lock";
// A run folder without its lock file is one whose run is making it (the
// lock follows the folder at once) or one whose run died in between: left
// alone for this long.
constexpr time_t kUnlockedGraceSeconds = 60;
// Where nothing can be created: every name under it fails with ENOTDIR.
constexpr const char* kNowhere = "/dev/null/qv-repair-no-work-folder";

// The work files every run may make in its folder; remembered for removal
// should the process end at once.
constexpr const char* kWorkFileNames[] = {"Repaired.mov", "Repaired.avi", "index", "$tmp$.bmp"};

struct RunState {
  std::mutex mutex;
  fs::path root;      // the work folder the run folder was made in ("$tp", or the temporary folder)
  std::string prefix; // the run folders' names begin with this
  bool shared = false;
  fs::path folder;    // this run's folder; empty while there is none
  int lockFd = -1;
  WorkFolderStatus status;
  std::vector<int> registered;
};

RunState& State() {
  static RunState s;
  return s;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool StartsWith(const char* name, const std::string& prefix) { return std::strncmp(name, prefix.c_str(), prefix.size()) == 0; }

// The names in the folder `dirFd` (without "." and "..") that `keep` takes.
template <typename Keep>
std::vector<std::string> NamesIn(int dirFd, Keep keep) {
  std::vector<std::string> names;
  int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return names;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return names;
  }
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 && keep(e->d_name))
      names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// Removes everything inside the folder `dirFd` without following a link.
void EmptyFolder(int dirFd) {
  for (const std::string& name : NamesIn(dirFd, [](const char*) { return true; })) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() >= 0) EmptyFolder(sub.get());
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the run folders in `rootFd` whose runs are gone: their lock can be
// taken. Folders of other users and links are never touched.
void RemoveRunsGone(int rootFd, const std::string& prefix, const fs::path& own) {
  const std::vector<std::string> names = NamesIn(
      rootFd, [&](const char* name) { return StartsWith(name, prefix) && name != own.filename().native(); });
  const uid_t me = ::geteuid();
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me)
      continue;
    Fd dir(::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) continue;
    Fd lock(::openat(dir.get(), kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (lock.get() >= 0) {
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run lives
    } else {
      if (errno != ENOENT || ::time(nullptr) - st.st_mtime < kUnlockedGraceSeconds) continue;
    }
    EmptyFolder(dir.get());
    ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR);
  }
}

// Makes the work folder when missing and checks that it is private.
WorkFolderStatus CheckRoot(const fs::path& root) {
  WorkFolderStatus status;
  status.folder = root;
  std::error_code ec;
  if (root.has_parent_path()) fs::create_directories(root.parent_path(), ec);
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    status.problem = WorkFolderProblem::CannotCreate;
    status.error = errno;
    return status;
  }
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) {
    status.problem = WorkFolderProblem::CannotCreate;
    status.error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    status.problem = WorkFolderProblem::NotAFolder;
    status.error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  } else if (st.st_uid != ::geteuid()) {
    status.problem = WorkFolderProblem::OtherOwner;
    status.error = EPERM;
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    status.problem = WorkFolderProblem::OthersCanWrite;
    status.error = EPERM;
  }
  return status;
}

void ForgetRegistered(RunState& s) {
  for (int h : s.registered) ForgetPartialFile(h);
  s.registered.clear();
  ForgetRunFolder();
}

// Makes and locks this run's folder in the work folder `root` (checked).
WorkFolderStatus MakeRunFolder(RunState& s) {
  WorkFolderStatus status;
  status.folder = s.root;
  Fd rootFd(::open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (rootFd.get() < 0) {
    status.problem = errno == ELOOP || errno == ENOTDIR ? WorkFolderProblem::NotAFolder : WorkFolderProblem::CannotCreate;
    status.error = errno;
    return status;
  }
  std::string name = (s.root / (s.prefix + "XXXXXX")).native();
  if (!::mkdtemp(name.data())) {
    status.problem = WorkFolderProblem::CannotCreate;
    status.error = errno;
    return status;
  }
  const fs::path folder = name;
  Fd dir(::openat(rootFd.get(), folder.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  Fd lock(dir.get() < 0 ? -1
                        : ::openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    status.problem = WorkFolderProblem::CannotCreate;
    status.error = errno;
    if (dir.get() >= 0) EmptyFolder(dir.get());
    ::rmdir(folder.c_str());
    return status;
  }
  RemoveRunsGone(rootFd.get(), s.prefix, folder);
  s.folder = folder;
  s.lockFd = lock.release();
  for (const char* file : kWorkFileNames) s.registered.push_back(RegisterPartialFile(folder / file));
  RegisterRunFolder(folder);
  status.folder = folder;
  return status;
}

// The run folders' place for the current environment.
void ChoosePlace(RunState& s) {
  s.root = WorkFolderRoot();
  s.shared = s.root.empty();
  s.prefix = kRunPrefix;
  if (s.shared) {
    std::error_code ec;
    s.root = fs::temp_directory_path(ec);
    if (ec) s.root = "/tmp";
    s.prefix = "qv-repair-" + std::to_string(::geteuid()) + "-";
  }
}

WorkFolderStatus OpenLocked(RunState& s) {
  RunState probe;
  ChoosePlace(probe);
  if (!s.folder.empty() && probe.root == s.root && probe.prefix == s.prefix) return s.status;
  // Another work folder than the one of this run's folder (the environment
  // changed): the old folder is left to its owner (a test's home folder).
  if (s.lockFd >= 0) ::close(s.lockFd);
  s.lockFd = -1;
  s.folder.clear();
  ForgetRegistered(s);
  s.root = probe.root;
  s.prefix = probe.prefix;
  s.shared = probe.shared;
  // The shared temporary folder is everybody's: only the run folder made
  // there with mkdtemp is private, and it is checked below like $tp.
  s.status = s.shared ? WorkFolderStatus{WorkFolderProblem::None, 0, s.root} : CheckRoot(s.root);
  if (s.status.Ready()) s.status = MakeRunFolder(s);
  if (s.status.Ready()) {
    const WorkFolderStatus own = CheckRoot(s.folder);
    if (!own.Ready()) s.status = own;
  }
  return s.status;
}

}  // namespace

std::string WorkFolderStatus::Describe() const {
  const std::string where = folder.string();
  switch (problem) {
    case WorkFolderProblem::None: return where;
    case WorkFolderProblem::CannotCreate:
      return "The work folder " + where + " could not be created: " + std::strerror(error);
    case WorkFolderProblem::NotAFolder:
      return "The work folder " + where + " is refused: it is a link or not a folder.";
    case WorkFolderProblem::OtherOwner:
      return "The work folder " + where + " is refused: it belongs to another user.";
    case WorkFolderProblem::OthersCanWrite:
      return "The work folder " + where + " is refused: other users can write in it.";
  }
  return where;
}

WorkFolderStatus OpenRunFolder() {
  RunState& s = State();
  std::lock_guard lock(s.mutex);
  return OpenLocked(s);
}

void CloseRunFolder() {
  RunState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.folder.empty()) return;
  ForgetRegistered(s);
  Fd dir(::open(s.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() >= 0) EmptyFolder(dir.get());
  ::rmdir(s.folder.c_str());
  if (s.lockFd >= 0) ::close(s.lockFd);
  s.lockFd = -1;
  s.folder.clear();
  s.status = {};
}

fs::path RunFolder() {
  RunState& s = State();
  std::lock_guard lock(s.mutex);
  const WorkFolderStatus status = OpenLocked(s);
  return status.Ready() ? s.folder : fs::path(kNowhere);
}

fs::path WorkFolder() { return RunFolder(); }

bool IsInWorkArea(const fs::path& path) {
  if (path.empty()) return false;
  fs::path root, own;
  std::string prefix;
  bool shared = false;
  {
    RunState& s = State();
    std::lock_guard lock(s.mutex);
    OpenLocked(s);
    root = s.root;
    own = s.folder;
    prefix = s.prefix;
    shared = s.shared;
  }
  if (!own.empty() && IsInside(path, own)) return true;
  if (!shared) return !root.empty() && IsInside(path, root);
  // In the temporary folder: inside a folder named like a run folder of
  // this user.
  std::error_code ec;
  const fs::path resolvedRoot = fs::weakly_canonical(root, ec);
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  for (fs::path parent = p.parent_path(); !parent.empty() && parent != p; p = parent, parent = p.parent_path()) {
    if (parent == resolvedRoot) return StartsWith(p.filename().c_str(), prefix);
  }
  return false;
}

}  // namespace qv
