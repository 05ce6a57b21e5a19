// Reading inputs whole, and writing outputs whole or not at all.
#include "tool/ToolFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "engine/RegularFile.h"
#include "eval/DurableFile.h"
#include "tool/Tool.h"

namespace fs = std::filesystem;

std::string readInputFile(const std::string& path, size_t limit) {
  using Outcome = marrowdale::FileRead::Outcome;
  marrowdale::FileRead read = marrowdale::readRegularFile(path, limit);
  switch (read.outcome) {
    case Outcome::read:
      return std::move(read.bytes);
    case Outcome::folder:
    case Outcome::special:
      throw ToolError(path + ": not a regular file");
    case Outcome::tooLarge:
      throw ToolError(path + ": larger than " + std::to_string(limit) +
                      " bytes, more than any file of its kind");
    case Outcome::failed:
      break;
  }
  if (read.mode == 0 && (read.error == ENOENT || read.error == ENOTDIR))
    throw ToolError(path + ": no such file");
  throw ToolError(path + ": cannot be read");
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error))
    return fs::equivalent(a, b, error);
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

OutputFiles::OutputFiles(std::vector<std::string> inputs)
    : inputs(std::move(inputs)) {}

void OutputFiles::add(const std::string& path, std::string contents) {
  // Two names are the same output when they lead to one file, through
  // links too: two links to one file that is not there yet included.
  std::string target = outputTarget(path);
  for (const std::string& input : inputs)
    if (sameFile(target, input))
      throw ToolError(path + ": is an input; it is not written over");
  for (const Output& output : outputs)
    if (sameFile(target, output.target))
      throw ToolError(path + ": named twice as an output");
  outputs.push_back(Output{path, std::move(target), std::move(contents)});
}

std::vector<std::string> OutputFiles::paths() const {
  std::vector<std::string> names;
  for (const Output& output : outputs) names.push_back(output.path);
  return names;
}

// The folder part of a path, with its last slash ("" for a name in the
// working folder): where a relative link found at `path` leads from.
static std::string folderPart(const std::string& path) {
  return path.substr(0, path.rfind('/') + 1);
}

// Whether the folder of `path` exists, so that a new file can be made in
// it.
static bool folderExists(const std::string& path) {
  const std::string folder = folderPart(path);
  struct stat there;
  return stat(folder.empty() ? "." : folder.c_str(), &there) == 0 &&
         S_ISDIR(there.st_mode);
}

std::string outputTarget(const std::string& path) {
  // A device, a FIFO or a socket is written into where it is, under the
  // name given: no name needs finding, and one reached through a link of
  // the system's (/dev/stdout leads to /proc/self/fd/1, which leads to a
  // pipe that has no name) may have none to find.
  struct stat followed;
  const bool leads = stat(path.c_str(), &followed) == 0;
  if (leads && !S_ISREG(followed.st_mode) && !S_ISDIR(followed.st_mode))
    return path;
  // As the system follows links: each step from the folder of the link,
  // and no more steps than it takes before it calls the chain a loop.
  constexpr int mostLinks = 40;
  const char* const loop =
      ": its symbolic links go round in a loop and lead to no file";
  std::string target = path;
  for (int links = 0;; ++links) {
    struct stat there;
    if (lstat(target.c_str(), &there) != 0) {
      if (links == 0) return path;  // a new file, named directly
      const int error = errno;
      if (error == ENOENT && folderExists(target)) break;
      if (error == ELOOP) throw ToolError(path + loop);
      throw ToolError(path + ": a symbolic link to " + target +
                      (error == ENOENT ? ", in a folder that does not exist"
                                       : ", which cannot be reached"));
    }
    if (!S_ISLNK(there.st_mode)) break;
    if (links == mostLinks) throw ToolError(path + loop);
    std::error_code error;
    const std::string next = fs::read_symlink(target, error).string();
    if (error || next.empty())
      throw ToolError(path + ": a symbolic link that cannot be read");
    target = next.front() == '/' ? next : folderPart(target) + next;
  }
  // The name found must be the file the link leads to: a link of the
  // system's to a file removed meanwhile names a file that is not there
  // ("/tmp/a (deleted)"), and a file replaced while the links were read is
  // another file.
  struct stat found;
  const bool exists = lstat(target.c_str(), &found) == 0;
  if (exists != leads || (exists && (found.st_dev != followed.st_dev ||
                                     found.st_ino != followed.st_ino)))
    throw ToolError(path + ": a symbolic link to " + target +
                    ", which names no file it leads to");
  return target;
}

// A file that an output replaces, under a second name of its own until
// every output is in place.
struct HeldFile {
  std::string name;    // empty when no file was there
  bool moved = false;  // renamed away rather than linked
};

// Gives the file at `path`, which an output is to replace, a second name,
// so that it can be put back when a later output cannot be put in place:
// a hard link where the file system has them (the file stays where it
// is), a rename elsewhere. False when the file is a folder or a symbolic
// link (one put there since its target was found), which no output
// replaces, or cannot be held.
static bool holdReplaced(const std::string& path, HeldFile& held) {
  held = HeldFile();
  struct stat there;
  if (lstat(path.c_str(), &there) != 0) return errno == ENOENT;
  if (S_ISDIR(there.st_mode) || S_ISLNK(there.st_mode)) return false;
  const std::string base = path + ".replaced." + std::to_string(getpid());
  for (int32_t number = 1; number <= 1000; ++number) {
    const std::string name =
        number == 1 ? base : base + "." + std::to_string(number);
    if (link(path.c_str(), name.c_str()) == 0) {
      held.name = name;
      return true;
    }
    if (errno == EEXIST) continue;
    struct stat taken;
    if (lstat(name.c_str(), &taken) == 0 || errno != ENOENT) continue;
    if (std::rename(path.c_str(), name.c_str()) != 0) return false;
    held = HeldFile{name, true};
    return true;
  }
  return false;
}

// Puts a held file back where an output had replaced it (or, for
// `replaced` false, where it still is or was moved from).
static void putBack(const std::string& path, const HeldFile& held,
                    bool replaced) {
  if (held.name.empty()) {
    if (replaced) std::remove(path.c_str());
  } else if (replaced || held.moved) {
    std::rename(held.name.c_str(), path.c_str());
  } else {
    std::remove(held.name.c_str());
  }
}

// Whether `path` leads to a device, a FIFO or a socket (through symbolic
// links too: /dev/stdout leads to one): a file that takes what is written
// into it as it comes, and that no output may replace, move or remove.
static bool takesAStream(const std::string& path) {
  struct stat there;
  return stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode) &&
         !S_ISDIR(there.st_mode);
}

// Writes to a file without SIGPIPE: a FIFO whose reader has gone makes the
// write fail, as any other output that cannot be written, instead of
// ending the tool before it has removed its temporary files.
static bool writeWithoutPipeSignal(int file, const std::string& bytes) {
  sigset_t pipeSignal, before, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  sigpending(&pending);
  const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
  const bool written = writeWhole(file, bytes);
  if (!written && errno == EPIPE && !pendingBefore) {
    const struct timespec noWait = {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

// Writes `bytes` into a device or a FIFO as cp does: opened for writing
// as it is, neither created nor truncated (a FIFO waits for its reader),
// and written whole. False when it cannot be opened (a socket cannot),
// has become a regular file meanwhile, or refuses the bytes (a full
// device).
static bool writeIntoStream(const std::string& path, const std::string& bytes) {
  int file;
  while ((file = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 &&
         errno == EINTR)
    continue;
  if (file < 0) return false;
  struct stat opened;
  const bool written = fstat(file, &opened) == 0 && !S_ISREG(opened.st_mode) &&
                       !S_ISDIR(opened.st_mode) &&
                       writeWithoutPipeSignal(file, bytes);
  const bool closed = close(file) == 0;
  return written && closed;
}

void OutputFiles::commit() {
  // Outputs that lead to a device or a FIFO are written into, as they
  // are; every other file first goes under a temporary name of this
  // process's own beside its target, created so that it can be no file
  // that exists (nor a symbolic link planted under that name), written
  // whole and synced.
  std::vector<bool> streamed;
  for (const Output& output : outputs)
    streamed.push_back(takesAStream(output.target));
  std::vector<std::string> temporaries(outputs.size());
  auto removeTemporaries = [&](size_t from) {
    for (size_t i = from; i < temporaries.size(); ++i)
      if (!temporaries[i].empty()) std::remove(temporaries[i].c_str());
  };
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (streamed[i]) continue;
    if (writeTemporary(outputs[i].target, outputs[i].contents,
                       permissionsOfTarget,
                       temporaries[i]) != FileWrite::done) {
      temporaries[i].clear();
      removeTemporaries(0);
      throw ToolError(outputs[i].path + ": cannot be written");
    }
  }
  // What goes into a stream cannot be taken back: the streams are written
  // once every other output is ready, and before any file is replaced.
  for (size_t i = 0; i < outputs.size(); ++i)
    if (streamed[i] &&
        !writeIntoStream(outputs[i].target, outputs[i].contents)) {
      removeTemporaries(0);
      throw ToolError(outputs[i].path + ": cannot be written");
    }
  // Then all files into place, or none: each file replaced is held under a
  // second name until every output is in place, and put back when one
  // cannot be.
  std::vector<HeldFile> held(outputs.size());
  for (size_t placed = 0; placed < outputs.size(); ++placed) {
    if (streamed[placed]) continue;
    const std::string& target = outputs[placed].target;
    const bool holding = holdReplaced(target, held[placed]);
    if (holding &&
        std::rename(temporaries[placed].c_str(), target.c_str()) == 0)
      continue;
    if (holding) putBack(target, held[placed], false);
    for (size_t i = placed; i-- > 0;)
      if (!streamed[i]) putBack(outputs[i].target, held[i], true);
    removeTemporaries(placed);
    throw ToolError(outputs[placed].path + ": cannot be written");
  }
  // The replaced files go, and the new names reach the device.
  std::map<std::string, std::string> folders;  // folder, a path in it
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (streamed[i]) continue;
    if (!held[i].name.empty()) std::remove(held[i].name.c_str());
    const std::string& target = outputs[i].target;
    folders.emplace(folderPart(target), target);
  }
  for (const auto& folder : folders) syncFolderOf(folder.second);
}

void requireFolder(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (!fs::is_directory(path, error))
    throw ToolError(path + ": cannot be created as a folder");
}
