// The atomic-replace sequence on POSIX: exclusive creation, whole writes,
// fsync of the file before its rename and of the folder after it; and the
// lock file that gives runs in one folder their turns.
#include "eval/DurableFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Numbered names tried before creation gives up. Only names left behind
// by earlier runs can take them, so the limit is never reached in use.
static constexpr int32_t mostNumberedNames = 1000;

std::string FileFault::text() const {
  return name + ": " + std::strerror(error);
}

// Records where and why a call failed, from errno, when the caller asks.
static void noteFault(FileFault* fault, const std::string& name) {
  if (fault != nullptr) *fault = FileFault{name, errno};
}

static std::string numberedName(const std::string& base, int32_t number) {
  return number == 1 ? base : base + "." + std::to_string(number);
}

// The folder that holds `path`: its names are what a rename changes.
static std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a file that did not exist, under the first free numbered name;
// -1 when none could be created. A name that exists is never opened, a
// symbolic link included, so no other file is ever written to.
static int createExclusive(const std::string& base, std::string& name) {
  for (int32_t number = 1; number <= mostNumberedNames; ++number) {
    name = numberedName(base, number);
    const int file =
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             0666);
    if (file >= 0 || errno != EEXIST) return file;
  }
  return -1;
}

// A replaced file's permissions pass to the file that replaces it, so that
// a file only its owner may read stays so.
static bool setPermissions(int file, const std::string& target,
                           int permissions) {
  if (permissions == permissionsOfNewFile) return true;
  if (permissions == permissionsOfTarget) {
    struct stat old;
    if (stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
    permissions = static_cast<int>(old.st_mode & 0777);
  }
  return fchmod(file, static_cast<mode_t>(permissions)) == 0;
}

bool writeWhole(int file, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count =
        write(file, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<size_t>(count);
  }
  return true;
}

// Writes, syncs to the device and closes; a failure of any of the three
// means the bytes may not be there, and is noted in `fault`. The file is
// closed in any case.
static bool writeSyncClose(int file, const std::string& bytes,
                           const std::string& name, FileFault* fault) {
  const bool synced = writeWhole(file, bytes) && fsync(file) == 0;
  if (!synced) noteFault(fault, name);
  const bool closed = close(file) == 0;
  if (synced && !closed) noteFault(fault, name);
  return synced && closed;
}

// A system that cannot sync a folder at all says EINVAL; there is then
// nothing more to do.
bool syncFolderOf(const std::string& path, FileFault* fault) {
  const std::string name = folderOf(path);
  const int folder = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    noteFault(fault, name);
    return false;
  }
  const bool synced = fsync(folder) == 0 || errno == EINVAL;
  if (!synced) noteFault(fault, name);
  close(folder);
  return synced;
}

FileWrite writeTemporary(const std::string& target, const std::string& bytes,
                         int permissions, std::string& temporary,
                         FileFault* fault) {
  const int file = createExclusive(
      target + ".saving." + std::to_string(getpid()), temporary);
  if (file < 0) {
    noteFault(fault, temporary);
    return FileWrite::notCreated;
  }
  if (!setPermissions(file, target, permissions)) {
    noteFault(fault, temporary);
    close(file);
    std::remove(temporary.c_str());
    return FileWrite::notWritten;
  }
  if (!writeSyncClose(file, bytes, temporary, fault)) {
    std::remove(temporary.c_str());
    return FileWrite::notWritten;
  }
  return FileWrite::done;
}

FileWrite putInPlace(const std::string& temporary, const std::string& target,
                     FileFault* fault) {
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    noteFault(fault, target);
    std::remove(temporary.c_str());
    return FileWrite::notReplaced;
  }
  return syncFolderOf(target, fault) ? FileWrite::done : FileWrite::notSynced;
}

FileWrite replaceFile(const std::string& target, const std::string& bytes,
                      int permissions, FileFault* fault) {
  std::string temporary;
  const FileWrite written =
      writeTemporary(target, bytes, permissions, temporary, fault);
  if (written != FileWrite::done) return written;
  return putInPlace(temporary, target, fault);
}

FileWrite moveAside(const std::string& path, const std::string& base,
                    std::string& name, FileFault* fault) {
  for (int32_t number = 1; number <= mostNumberedNames; ++number) {
    name = numberedName(base, number);
    struct stat taken;
    if (lstat(name.c_str(), &taken) == 0) continue;
    if (errno != ENOENT) {
      noteFault(fault, name);
      return FileWrite::notCreated;
    }
    if (std::rename(path.c_str(), name.c_str()) != 0) {
      noteFault(fault, name);
      return FileWrite::notReplaced;
    }
    return syncFolderOf(name, fault) ? FileWrite::done : FileWrite::notSynced;
  }
  errno = EEXIST;
  noteFault(fault, name);
  return FileWrite::notCreated;
}

// The process number in a temporary name's ending, "<pid>" or
// "<pid>.<n>" as writeTemporary numbers them; 0 for any other ending.
static pid_t processOfEnding(const std::string& ending) {
  const size_t dot = ending.find('.');
  const std::string number = ending.substr(0, dot);
  const std::string count =
      dot == std::string::npos ? "1" : ending.substr(dot + 1);
  auto digitsOnly = [](const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digitsOnly(number) || !digitsOnly(count)) return 0;
  return static_cast<pid_t>(std::stol(number));
}

size_t removeDeadTemporaries(const std::vector<std::string>& targets) {
  if (targets.empty()) return 0;
  const std::string folder = folderOf(targets.front());
  DIR* names = opendir(folder.c_str());
  if (names == nullptr) return 0;
  std::vector<std::string> dead;
  while (const dirent* entry = readdir(names)) {
    const std::string name = entry->d_name;
    for (const std::string& target : targets) {
      const size_t slash = target.rfind('/');
      const std::string base =
          (slash == std::string::npos ? target : target.substr(slash + 1)) +
          ".saving.";
      if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0)
        continue;
      const pid_t process = processOfEnding(name.substr(base.size()));
      // No signal is sent: the call only asks whether the process exists.
      if (process > 0 && process != getpid() && kill(process, 0) != 0 &&
          errno == ESRCH)
        dead.push_back(folder + "/" + name);
      break;
    }
  }
  closedir(names);
  size_t removed = 0;
  for (const std::string& path : dead) {
    struct stat there;
    if (lstat(path.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
        unlink(path.c_str()) == 0)
      ++removed;
  }
  if (removed > 0) syncFolderOf(dead.front());
  return removed;
}

bool removeDurably(const std::string& path, FileFault* fault) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    noteFault(fault, path);
    return false;
  }
  return syncFolderOf(path, fault);
}

FileIdentity identityOf(const std::string& bytes) {
  // FNV-1a, 64 bits.
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return FileIdentity{true, bytes.size(), hash};
}

std::string fileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

std::string userName(uid_t user) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr)
    return std::string("user ") + found->pw_name;
  return "user " + std::to_string(user);
}

// Attempts before a turn is given up: each failed one means that another
// process removed the lock file between this one's opening and locking it.
static constexpr int32_t mostTurnAttempts = 1000;

// Waits for a lock of `type` on the whole file. A file system without
// locks refuses them; saves there take their chance, as they would
// without this lock.
static void waitForLock(int file, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  while (fcntl(file, F_SETLKW, &lock) != 0 && errno == EINTR) continue;
}

// Whether `name` still leads to the open file: the holder of a turn
// removes the lock file as it ends it, so a lock counts only on the file
// the name leads to.
static bool stillNamed(const std::string& name, int file) {
  struct stat held, named;
  return fstat(file, &held) == 0 && lstat(name.c_str(), &named) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

SaveTurn::SaveTurn(const std::string& lockName) : name(lockName) {
  for (int32_t attempt = 0; attempt < mostTurnAttempts; ++attempt) {
    const int opened =
        open(name.c_str(),
             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (opened < 0) {
      const int error = errno;
      if (error == EACCES && takeOverForeignLock()) continue;
      if (why.empty()) explainOpenFailure(error);
      return;
    }
    struct stat held;
    if (fstat(opened, &held) != 0) {
      why = name + ": " + std::strerror(errno);
      close(opened);
      return;
    }
    if (!S_ISREG(held.st_mode)) {
      why = name + " is " + fileKindName(held.st_mode) + ", not a lock file";
      close(opened);
      return;
    }
    // Waits while another process holds the turn.
    waitForLock(opened, F_WRLCK);
    if (stillNamed(name, opened)) {
      file = opened;
      return;
    }
    close(opened);
  }
  why = name + " was replaced by other processes " +
        std::to_string(mostTurnAttempts) + " times over while this one waited";
}

bool SaveTurn::takeOverForeignLock() {
  struct stat there;
  if (lstat(name.c_str(), &there) != 0 || !S_ISREG(there.st_mode)) return false;
  const std::string owner = userName(there.st_uid);
  const int reading =
      open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (reading < 0) {
    why = name + " belongs to " + owner +
          ", and this user may neither lock nor read it; remove it once no "
          "run of " +
          owner + " is saving here";
    return false;
  }
  // The read lock waits while a turn is held and then keeps every other
  // turn out: the file is no one's turn, and may go.
  waitForLock(reading, F_RDLCK);
  if (stillNamed(name, reading) && unlink(name.c_str()) != 0) {
    why = name + " was left by " + owner +
          ", and this user may not remove it: " + std::strerror(errno);
    close(reading);
    return false;
  }
  close(reading);
  return true;
}

void SaveTurn::explainOpenFailure(int error) {
  struct stat there;
  const bool exists = lstat(name.c_str(), &there) == 0;
  if (exists && !S_ISREG(there.st_mode)) {
    why = name + " is " + fileKindName(there.st_mode) + ", not a lock file";
  } else if (error == EMFILE || error == ENFILE) {
    why = name + ": no file descriptor is free";
  } else if (!exists) {
    why = name + " cannot be created: " + std::strerror(error);
  } else {
    why = name + ": " + std::strerror(error);
  }
}

SaveTurn::~SaveTurn() {
  if (file < 0) return;
  unlink(name.c_str());
  close(file);
}
