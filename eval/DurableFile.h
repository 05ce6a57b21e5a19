// Files written so that they outlast whatever happens to the program that
// writes them: a kill in mid-write, a second run writing in the same
// folder, a full disk, a power loss. Every file is created exclusively
// (never through a name that exists, a symbolic link included) under a
// temporary name of this process's own beside its final name, written
// whole, synced to the device and only then given its final name. Names
// are relative to the working directory or absolute.
#pragma once

#include <cstdint>
#include <string>

// How writing a file ended.
enum class FileWrite {
  done,
  notCreated,   // no new file could be made; nothing changed
  notWritten,   // a write, the sync or the close failed; nothing changed
  notReplaced,  // the rename failed; the old file is still in place
  notSynced,    // replaced, but the new name may not yet be on the device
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
// removes it.
FileWrite writeTemporary(const std::string& target, const std::string& bytes,
                         int permissions, std::string& temporary);

// Renames a file made by writeTemporary over `target` and syncs the
// folder: `done`, `notReplaced` (the temporary file is removed) or
// `notSynced`.
FileWrite putInPlace(const std::string& temporary, const std::string& target);

// Replaces `target` with a file holding `bytes` in one step: writeTemporary,
// then putInPlace. Until the rename `target` stays as it was; a process
// killed before it leaves the temporary file behind.
FileWrite replaceFile(const std::string& target, const std::string& bytes,
                      int permissions = permissionsOfTarget);

// Gives the file `path` the first of the names `base`, `base.2`, `base.3`,
// ... that no file has, by renaming (which needs no right to read it), and
// syncs the folder. `name` is set to the last name tried. Only a process
// that holds the folder's save turn may call it: the free name is found
// first and taken after.
FileWrite moveAside(const std::string& path, const std::string& base,
                    std::string& name);

// Removes `path` and makes its removal reach the device; true when it is
// gone, or never was.
bool removeDurably(const std::string& path);

// Makes the names in the folder that holds `path` (a new file, a rename, a
// removal) reach the device.
bool syncFolderOf(const std::string& path);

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
// process that dies, so a kill never blocks the others.
class SaveTurn {
 public:
  // Waits for the turn.
  explicit SaveTurn(const std::string& lockName);
  ~SaveTurn();
  SaveTurn(const SaveTurn&) = delete;
  SaveTurn& operator=(const SaveTurn&) = delete;

  // False when the lock file could not be made (no file descriptor free,
  // a folder that cannot be written): nothing may be saved then.
  bool taken() const { return file >= 0; }

 private:
  std::string name;
  int file = -1;
};
