// Reading a file whole whatever stands under its name.
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace marrowdale {

namespace {

FileRead outcome(FileRead::Outcome outcome, mode_t mode = 0, int error = 0) {
  FileRead result;
  result.outcome = outcome;
  result.mode = mode;
  result.error = error;
  return result;
}

}  // namespace

FileRead readOpenedFile(int file, size_t limit) {
  struct stat opened;
  if (fstat(file, &opened) != 0)
    return outcome(FileRead::Outcome::failed, 0, errno);
  // The kind of the file opened, not of whatever the name shows now.
  if (S_ISDIR(opened.st_mode))
    return outcome(FileRead::Outcome::folder, opened.st_mode);
  if (!S_ISREG(opened.st_mode))
    return outcome(FileRead::Outcome::special, opened.st_mode);
  if (static_cast<uintmax_t>(opened.st_size) > limit)
    return outcome(FileRead::Outcome::tooLarge, opened.st_mode);
  FileRead whole = outcome(FileRead::Outcome::read, opened.st_mode);
  whole.bytes.reserve(static_cast<size_t>(opened.st_size));
  // The limit holds for a file that grows while it is read, too.
  char chunk[65536];
  while (true) {
    const ssize_t count = read(file, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0)
      return outcome(FileRead::Outcome::failed, opened.st_mode, errno);
    if (count == 0) return whole;
    if (whole.bytes.size() + static_cast<size_t>(count) > limit)
      return outcome(FileRead::Outcome::tooLarge, opened.st_mode);
    whole.bytes.append(chunk, static_cast<size_t>(count));
  }
}

FileRead readRegularFile(const std::string& path, size_t limit) {
  int file;
  while ((file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         errno == EINTR)
    continue;
  if (file < 0) return outcome(FileRead::Outcome::failed, 0, errno);
  FileRead result = readOpenedFile(file, limit);
  close(file);
  return result;
}

}  // namespace marrowdale
