// The atomic-replace sequence on POSIX: exclusive creation, whole writes,
// fsync of the file before its rename and of the folder after it.
#include "eval/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

// Numbered names tried before creation gives up. Only names left behind
// by earlier runs can take them, so the limit is never reached in use.
static constexpr int32_t mostNumberedNames = 1000;

static std::string numberedName(const std::string& base, int32_t number) {
  return number == 1 ? base : base + "." + std::to_string(number);
}

// Opens a file that did not exist, under the first free numbered name;
// -1 when none could be created. A name that exists is never opened, so
// no other run's file is ever written to.
static int createExclusive(const std::string& base, std::string& name) {
  for (int32_t number = 1; number <= mostNumberedNames; ++number) {
    name = numberedName(base, number);
    const int file =
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file >= 0 || errno != EEXIST) return file;
  }
  return -1;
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

// Makes the folder's names (a new file, a rename) reach the device. A
// system that cannot sync a folder at all says EINVAL; there is then
// nothing more to do.
static bool syncWorkingFolder() {
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool synced = fsync(folder) == 0 || errno == EINVAL;
  close(folder);
  return synced;
}

FileWrite writeNewFile(const std::string& base, const std::string& bytes,
                       std::string& name) {
  const int file = createExclusive(base, name);
  if (file < 0) return FileWrite::notCreated;
  if (!writeSyncClose(file, bytes) || !syncWorkingFolder()) {
    std::remove(name.c_str());
    return FileWrite::notWritten;
  }
  return FileWrite::done;
}

FileWrite replaceFile(const std::string& target, const std::string& bytes) {
  std::string temporary;
  const int file = createExclusive(
      target + ".saving." + std::to_string(getpid()), temporary);
  if (file < 0) return FileWrite::notCreated;
  if (!writeSyncClose(file, bytes)) {
    std::remove(temporary.c_str());
    return FileWrite::notWritten;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return FileWrite::notReplaced;
  }
  return syncWorkingFolder() ? FileWrite::done : FileWrite::notSynced;
}
