// The atomic-replace sequence on POSIX: exclusive creation, whole writes,
// fsync of the file before its rename and of the folder after it; and the
// lock file that gives runs in one folder their turns.
#include "eval/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Numbered names tried before creation gives up. Only names left behind
// by earlier runs can take them, so the limit is never reached in use.
static constexpr int32_t mostNumberedNames = 1000;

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

static bool writeAll(int file, const std::string& bytes) {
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
// means the bytes may not be there.
static bool writeSyncClose(int file, const std::string& bytes) {
  const bool synced = writeAll(file, bytes) && fsync(file) == 0;
  const bool closed = close(file) == 0;
  return synced && closed;
}

// A system that cannot sync a folder at all says EINVAL; there is then
// nothing more to do.
bool syncFolderOf(const std::string& path) {
  const int folder =
      open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool synced = fsync(folder) == 0 || errno == EINVAL;
  close(folder);
  return synced;
}

FileWrite writeTemporary(const std::string& target, const std::string& bytes,
                         int permissions, std::string& temporary) {
  const int file = createExclusive(
      target + ".saving." + std::to_string(getpid()), temporary);
  if (file < 0) return FileWrite::notCreated;
  if (!setPermissions(file, target, permissions)) {
    close(file);
    std::remove(temporary.c_str());
    return FileWrite::notWritten;
  }
  if (!writeSyncClose(file, bytes)) {
    std::remove(temporary.c_str());
    return FileWrite::notWritten;
  }
  return FileWrite::done;
}

FileWrite putInPlace(const std::string& temporary, const std::string& target) {
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return FileWrite::notReplaced;
  }
  return syncFolderOf(target) ? FileWrite::done : FileWrite::notSynced;
}

FileWrite replaceFile(const std::string& target, const std::string& bytes,
                      int permissions) {
  std::string temporary;
  const FileWrite written =
      writeTemporary(target, bytes, permissions, temporary);
  if (written != FileWrite::done) return written;
  return putInPlace(temporary, target);
}

FileWrite moveAside(const std::string& path, const std::string& base,
                    std::string& name) {
  for (int32_t number = 1; number <= mostNumberedNames; ++number) {
    name = numberedName(base, number);
    struct stat taken;
    if (lstat(name.c_str(), &taken) == 0) continue;
    if (errno != ENOENT) return FileWrite::notCreated;
    if (std::rename(path.c_str(), name.c_str()) != 0)
      return FileWrite::notReplaced;
    return syncFolderOf(name) ? FileWrite::done : FileWrite::notSynced;
  }
  return FileWrite::notCreated;
}

bool removeDurably(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  return syncFolderOf(path);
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

// Attempts before a turn is given up: each failed one means that another
// process removed the lock file between this one's opening and locking it.
static constexpr int32_t mostTurnAttempts = 1000;

SaveTurn::SaveTurn(const std::string& lockName) : name(lockName) {
  for (int32_t attempt = 0; attempt < mostTurnAttempts; ++attempt) {
    const int opened =
        open(name.c_str(),
             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (opened < 0) return;
    struct stat held;
    if (fstat(opened, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(opened);
      return;
    }
    // Waits while another process holds the turn. A file system without
    // locks refuses them; saves there take their chance, as they would
    // without this lock.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(opened, F_SETLKW, &lock) != 0 && errno == EINTR) continue;
    // The holder before removes the file as it ends its turn: the lock
    // counts only while the name still leads to the file locked.
    struct stat named;
    if (lstat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      file = opened;
      return;
    }
    close(opened);
  }
}

SaveTurn::~SaveTurn() {
  if (file < 0) return;
  unlink(name.c_str());
  close(file);
}
