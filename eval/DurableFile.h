// Files written so that they outlast whatever happens to the program that
// writes them: a kill in mid-write, a second run writing in the same
// folder, a full disk, a power loss. Every file is created exclusively
// (never through a name that exists, a symbolic link included) under a
// temporary name of this process's own beside its final name, written
// whole, synced to the device and only then given its final name. Names
// are relative to the working directory or absolute.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How writing a file ended.
enum class FileWrite {
  done,
  notCreated,   // no new file could be made; nothing changed
  notWritten,   // a write, the sync or the close failed; nothing changed
  notReplaced,  // the rename failed; the old file is still in place
  notSynced,    // replaced, but the new name may not yet be on the device
};

// Where a write that failed stopped: the name it was working on and the
// system's reason (an errno value).
struct FileFault {
  std::string name;
  int error = 0;
  // "<name>: <reason>", as the programs report a cause.
  std::string text() const;
};

// The permissions a written file gets: those of the file it replaces, or
// the usual ones of a new file (0666 less the umask) when there is none;
// or those usual ones in any case.
constexpr int permissionsOfTarget = -1;
constexpr int permissionsOfNewFile = -2;

// Writes `bytes` to a new file beside `target`, named
// `<target>.saving.<process id>` (with `.2`, `.3`, ... added when that
// name is taken), and syncs it. `temporary` is set to its name. Only
// `done` leaves the file behind; the caller renames it into place or
// removes it. Each function here that takes a `fault` says in it, when it
// fails, where and why.
FileWrite writeTemporary(const std::string& target, const std::string& bytes,
                         int permissions, std::string& temporary,
                         FileFault* fault = nullptr);

// Renames a file made by writeTemporary over `target` and syncs the
// folder: `done`, `notReplaced` (the temporary file is removed) or
// `notSynced`.
FileWrite putInPlace(const std::string& temporary, const std::string& target,
                     FileFault* fault = nullptr);

// Replaces `target` with a file holding `bytes` in one step: writeTemporary,
// then putInPlace. Until the rename `target` stays as it was; a process
// killed before it leaves the temporary file behind.
FileWrite replaceFile(const std::string& target, const std::string& bytes,
                      int permissions = permissionsOfTarget,
                      FileFault* fault = nullptr);

// Gives the file `path` the first of the names `base`, `base.2`, `base.3`,
// ... that no file has, by renaming (which needs no right to read it), and
// syncs the folder. `name` is set to the last name tried. Only a process
// that holds the folder's save turn may call it: the free name is found
// first and taken after.
FileWrite moveAside(const std::string& path, const std::string& base,
                    std::string& name, FileFault* fault = nullptr);

// Removes the files that writeTemporary made for any of `targets` (names
// in one folder) in processes that no longer exist: the temporary files of
// runs killed in the middle of a write, which nothing ever reads. A file
// of a process that exists, or may (one of another user's, this
// process's own), is left alone, and so is anything that is not a regular
// file. Only a process that holds the folder's save turn may call it, so
// that no write under way is touched. The number of files removed.
size_t removeDeadTemporaries(const std::vector<std::string>& targets);

// Writes all of `bytes` to an open file, going on after interruptions.
bool writeWhole(int file, const std::string& bytes);

// Removes `path` and makes its removal reach the device; true when it is
// gone, or never was.
bool removeDurably(const std::string& path, FileFault* fault = nullptr);

// Makes the names in the folder that holds `path` (a new file, a rename, a
// removal) reach the device.
bool syncFolderOf(const std::string& path, FileFault* fault = nullptr);

// What a file of this mode is, in words: "a FIFO", "a character device",
// "a block device", "a socket", "a symbolic link", "a folder" or "a
// regular file".
std::string fileKindName(mode_t mode);

// The user of a file's owner, by name where the system knows one:
// "user alice", or "user 1001".
std::string userName(uid_t user);

// The bytes' length and a 64-bit hash of them: what tells two files apart
// without keeping either.
struct FileIdentity {
  bool known = false;
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identityOf(const std::string& bytes);

// The turn of one process among the runs saving in one folder: a write
// lock on a lock file beside the files saved, held from construction to
// destruction. The lock file exists only while a turn is held (one left
// by a killed process is taken over); the system releases the lock of a
// process that dies, so a kill never blocks the others. A lock file left
// by another user's process, which this user may not lock, is taken over
// too when this user may read it and remove it: a read lock on it, which
// no turn's write lock can share, shows that no turn holds it.
class SaveTurn {
 public:
  // Waits for the turn.
  explicit SaveTurn(const std::string& lockName);
  ~SaveTurn();
  SaveTurn(const SaveTurn&) = delete;
  SaveTurn& operator=(const SaveTurn&) = delete;

  // False when the lock file could not be made or taken over (a symbolic
  // link or no regular file under its name, another user's file this user
  // may not read or remove, a folder that cannot be written, no file
  // descriptor free): nothing may be saved then, and problem() says why.
  bool taken() const { return file >= 0; }
  const std::string& problem() const { return why; }

 private:
  // Makes way for a new lock file where a lock file of another user
  // stands; false, with `why` set, when it cannot.
  bool takeOverForeignLock();
  // Sets `why` from a failed opening of the lock file.
  void explainOpenFailure(int error);

  std::string name;
  int file = -1;
  std::string why;
};
