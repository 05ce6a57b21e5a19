// Files written so that they outlast whatever happens to the run that
// writes them: a kill in mid-write, a second run writing in the same
// folder, a full disk, a power loss. Names are relative to the working
// directory. Every file is created exclusively, written whole, synced to
// the device and only then given its final name.
#pragma once

#include <string>

// How writing a file ended.
enum class FileWrite {
  done,
  notCreated,   // no new file could be made; nothing changed
  notWritten,   // a write, the sync or the close failed; nothing changed
  notReplaced,  // the rename failed; the old file is still in place
  notSynced,    // replaced, but the new name may not yet be on the device
};

// Writes `bytes` to a file that did not exist before: `base`, or when that
// name is taken `base.2`, `base.3`, and so on. `name` is set to the last
// name tried. Only `done` leaves a file behind.
FileWrite writeNewFile(const std::string& base, const std::string& bytes,
                       std::string& name);

// Replaces `target` with a file holding `bytes` in one step. The bytes go
// to a temporary file of this process's own beside it, named
// `<target>.saving.<process id>` (with a number added when that name is
// taken), which is renamed over `target` once it is whole and synced.
// Until then `target` stays as it was; a run killed before the rename
// leaves the temporary file behind.
FileWrite replaceFile(const std::string& target, const std::string& bytes);
