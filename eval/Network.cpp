// network.dat: the weight table on disk, read once at start and rewritten
// whole after every fitted position type. Every field is a little-endian
// 4-byte word, encoded byte by byte so that the file reads the same on
// every machine. A save never replaces weights that no other file holds:
// the file it would replace is first kept under another name, unless it
// is an unfinished table that a run wrote before its last save, which the
// journal beside network.dat names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/RegularFile.h"
#include "engine/WeightFileCheck.h"
#include "eval/DurableFile.h"
#include "eval/Evaluator.h"

WeightTable weightTable;

// Item words of the file the saves write.
static constexpr uint32_t commandItem = 0;
static constexpr uint32_t selectKind = 0;
static constexpr uint32_t selectType = 1;
static constexpr uint32_t endOfData = 2;
static constexpr uint32_t fileVersion = 1;

// The files beside network.dat: where a save keeps a finished run's table
// it replaces and, under the next free number, a refused file; the journal
// of the files left by runs that did not finish; the lock file of the
// saves' turns.
// Each is the weight file's name with an ending, network.dat standing for
// that name in what follows.
std::string Evaluator::networkName = networkFileName;
static const std::string& networkName = Evaluator::networkName;
static std::string previousName() { return networkName + ".previous"; }
static std::string refusedName() { return networkName + ".refused"; }
static std::string journalName() { return networkName + ".journal"; }
static std::string lockName() { return networkName + ".lock"; }

// --- Reading ------------------------------------------------------------

// Steps 2 to 4 of the load over a file's bytes, by the one judge of weight
// files: the version, the items into trees of their own and their check;
// only a file the learner can start from reaches the table.
static NetworkRead loadImage(const std::string& bytes, WeightTable& table) {
  const marrowdale::WeightFileVerdict verdict =
      marrowdale::judgeWeightFile(bytes);
  using Standing = marrowdale::WeightFileVerdict::Standing;
  if (verdict.standing == Standing::wrongVersion)
    return {NetworkRead::WrongVersion, ""};
  if (verdict.standing == Standing::damaged)
    return {NetworkRead::Damaged, verdict.damage};
  for (int32_t t = 0; t < PositionTypeCount; ++t)
    for (int32_t k = 0; k < PieceKindCount; ++k) {
      PatternTree& tree = table.trees[t][k];
      const std::vector<marrowdale::Weights::Node>& nodes =
          verdict.trees[t][k].nodes;
      tree.reserve(tree.size() + nodes.size());
      for (const marrowdale::Weights::Node& node : nodes) {
        WeightNode& added = tree.emplace_back();
        added.pattern = node.pattern;
        added.childBits = node.childBits;
        added.weight = node.weight;
        added.subtreeSize = node.subtreeSize;
      }
    }
  return {NetworkRead::Loaded, ""};
}

// --- Finding a file -------------------------------------------------------

// What stands under a name, with its bytes when it is a regular file that
// could be read whole.
struct FoundFile {
  enum class Kind {
    missing,
    readable,
    refused,  // there, but not read: `reason` says why
    folder,   // a directory, which is no weight file and is left alone
    link,     // a symbolic link, where links are not followed
    special,  // a device, a FIFO or a socket: never read, never replaced
    unknown,  // this process could not look (no file descriptor free)
  };
  Kind kind = Kind::missing;
  std::string bytes;
  std::string reason;
  std::string what;  // of a special file: "a FIFO", "a character device"
  int permissions = permissionsOfTarget;  // of a readable file
};

static FoundFile refusedFile(const std::string& reason) {
  FoundFile found;
  found.kind = FoundFile::Kind::refused;
  found.reason = reason;
  return found;
}

static FoundFile foundAs(FoundFile::Kind kind) {
  FoundFile found;
  found.kind = kind;
  return found;
}

// A device, a FIFO or a socket: opening one is harmless, reading it is
// not (a FIFO waits for a writer, a device may never end), and renaming
// one would take it from whoever uses it under that name.
static FoundFile specialFile(mode_t mode) {
  FoundFile found = refusedFile("is not a regular file");
  found.kind = FoundFile::Kind::special;
  found.what = fileKindName(mode);
  return found;
}

static std::string tooLarge(size_t limit) {
  return "is larger than " + std::to_string(limit) + " bytes";
}

// Reads an opened file of at most `limit` bytes whole.
static FoundFile readOpened(int file, size_t limit) {
  using Outcome = marrowdale::FileRead::Outcome;
  marrowdale::FileRead read = marrowdale::readOpenedFile(file, limit);
  switch (read.outcome) {
    case Outcome::read:
      break;
    case Outcome::folder:
      return foundAs(FoundFile::Kind::folder);
    case Outcome::special:
      return specialFile(read.mode);
    case Outcome::tooLarge:
      return refusedFile(tooLarge(limit));
    case Outcome::failed:
      return refusedFile(std::string("cannot be read: ") +
                         std::strerror(read.error));
  }
  FoundFile found;
  found.kind = FoundFile::Kind::readable;
  found.permissions = static_cast<int>(read.mode & 0777);
  found.bytes = std::move(read.bytes);
  return found;
}

static bool isSymbolicLink(const std::string& name) {
  struct stat named;
  return lstat(name.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
}

// Looks at `name`: what stands there, and its bytes when it is a regular
// file of at most `limit` bytes that can be read. Without `followLink` a
// symbolic link is told as one and not read through.
static FoundFile findFile(const std::string& name, bool followLink,
                          size_t limit) {
  const int flags =
      O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  int file;
  while ((file = open(name.c_str(), flags)) < 0 && errno == EINTR) continue;
  if (file < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      return foundAs(FoundFile::Kind::missing);
    if (error == ELOOP && !followLink && isSymbolicLink(name))
      return foundAs(FoundFile::Kind::link);
    if (error == EMFILE || error == ENFILE || error == ENOMEM)
      return foundAs(FoundFile::Kind::unknown);
    // A socket cannot be opened at all.
    struct stat named;
    if ((followLink ? stat(name.c_str(), &named)
                    : lstat(name.c_str(), &named)) == 0 &&
        !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode) &&
        !S_ISLNK(named.st_mode))
      return specialFile(named.st_mode);
    // No right to read it, an input/output error: the file is there all
    // the same, and must not be taken for a missing one.
    return refusedFile(std::string("cannot be read: ") + std::strerror(error));
  }
  FoundFile found = readOpened(file, limit);
  close(file);
  return found;
}

static bool exists(const std::string& name) {
  struct stat named;
  return lstat(name.c_str(), &named) == 0;
}

NetworkRead readNetworkFile(const std::string& path, WeightTable& table) {
  // Step 1: the whole file.
  FoundFile found = findFile(path, true, marrowdale::Weights::largestFile);
  if (found.kind != FoundFile::Kind::readable)
    return {NetworkRead::NotFound, ""};
  return loadImage(found.bytes, table);
}

NetworkRead readNetworkBytes(std::string bytes, WeightTable& table) {
  return loadImage(bytes, table);
}

// --- The journal -----------------------------------------------------------
// network.dat.journal names, by their length and hash, the files that a
// run wrote to network.dat before its last save: a network.dat that one of
// them names was left unfinished by a run still at work or interrupted.
// It is written before such a file replaces network.dat, and removed once
// a finished table has replaced it.

static constexpr const char* journalHeading = "marrowdale-learn journal 1";
// A journal names two files at most; anything longer was not written by a
// run.
static constexpr size_t largestJournal = 4096;

struct Journal {
  bool exists = false;
  std::vector<FileIdentity> unfinished;

  bool names(const FileIdentity& file) const {
    return file.known && std::find(unfinished.begin(), unfinished.end(),
                                   file) != unfinished.end();
  }
};

static std::string journalText(const std::vector<FileIdentity>& files) {
  std::string text = std::string(journalHeading) + "\n";
  for (const FileIdentity& file : files) {
    char line[64];
    std::snprintf(line, sizeof line, "unfinished %llu %016llx\n",
                  static_cast<unsigned long long>(file.size),
                  static_cast<unsigned long long>(file.hash));
    text += line;
  }
  return text;
}

// False when a journal is there that cannot be read or was not written by
// a run: which files are unfinished is then unknown.
static bool readJournal(Journal& journal) {
  journal = Journal();
  const FoundFile found = findFile(journalName(), false, largestJournal);
  if (found.kind == FoundFile::Kind::missing) return true;
  if (found.kind != FoundFile::Kind::readable) return false;
  journal.exists = true;
  std::istringstream text(found.bytes);
  std::string line;
  if (!std::getline(text, line) || line != journalHeading) return false;
  while (std::getline(text, line)) {
    unsigned long long size = 0, hash = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "unfinished %llu %16llx%n", &size, &hash,
                    &used) != 2 ||
        static_cast<size_t>(used) != line.size())
      return false;
    journal.unfinished.push_back(FileIdentity{true, size, hash});
  }
  return text.eof() && found.bytes.back() == '\n';
}

std::function<void(const std::string&)> Evaluator::onFileMessage;

// Writes lines about the weight file to the console, each then handed to
// onFileMessage without its line end.
static void tell(const std::string& text) {
  std::cout << text;
  if (!Evaluator::onFileMessage) return;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos;
       end = text.find('\n', start)) {
    Evaluator::onFileMessage(text.substr(start, end - start));
    start = end + 1;
  }
}

static std::string unreadableJournal() {
  return "Error: " + journalName() + " cannot be read, so that which " +
         networkName + " is a finished run's is unknown; " + networkName +
         " is not replaced while it stays.\n";
}

// --- Loading -------------------------------------------------------------

// The line at start about a file that an interrupted run left (or that a
// run at work in the same folder is writing), with where the finished
// weights are.
static void reportUnfinishedStart() {
  const bool kept = exists(previousName());
  tell("The " + networkName +
       " read at start was left by a run that did not finish; " +
       (kept ? "the last finished run's weights are kept in " + previousName() +
                   ".\n"
             : std::string("no finished run's weights are kept "
                           "beside it.\n")));
}

// Steps 2 to 4 of the load over the bytes read at start, with the
// loader's messages.
static void loadStartFile(std::string bytes) {
  NetworkFileRecord& record = weightTable.fileRecord;
  record.startFile = identityOf(bytes);
  const NetworkRead read = loadImage(bytes, weightTable);
  switch (read.status) {
    case NetworkRead::WrongVersion:
      tell("Error: wrong version of the " + networkName + " file!\n");
      break;
    case NetworkRead::Damaged:
      tell("Error: " + networkName + " is damaged: " + read.damage +
           "; no weights were loaded.\n");
      break;
    case NetworkRead::NotFound:
    case NetworkRead::Loaded:
      break;
  }
  record.startStanding = read.status == NetworkRead::Loaded
                             ? NetworkFileRecord::Standing::loaded
                             : NetworkFileRecord::Standing::refused;
}

void Evaluator::loadNetwork() {
  // Step 1: the whole file, through a symbolic link too.
  NetworkFileRecord& record = weightTable.fileRecord;
  record = NetworkFileRecord();
  FoundFile found =
      findFile(networkName, true, marrowdale::Weights::largestFile);
  switch (found.kind) {
    case FoundFile::Kind::missing:
    case FoundFile::Kind::folder:
    case FoundFile::Kind::link:
      tell("Error: " + networkName + " file not found!\n");
      break;
    case FoundFile::Kind::unknown:
      found.reason = "cannot be read: no file descriptor is free";
      [[fallthrough]];
    case FoundFile::Kind::special:
    case FoundFile::Kind::refused:
      tell("Error: " + networkName + " " + found.reason +
           "; no weights were loaded.\n");
      record.startStanding = NetworkFileRecord::Standing::refused;
      break;
    case FoundFile::Kind::readable:
      loadStartFile(std::move(found.bytes));
      break;
  }

  // What the folder tells of the file: a link, which no save replaces, and
  // whether a run that did not finish wrote it.
  if (isSymbolicLink(networkName))
    tell("Error: " + networkName +
         " is a symbolic link; this run reads it but does not replace it.\n");
  Journal journal;
  if (!readJournal(journal))
    tell(unreadableJournal());
  else if (journal.names(record.startFile)) {
    record.startUnfinished = true;
    reportUnfinishedStart();
  }
}

// --- Writing ------------------------------------------------------------

static void appendWord(std::string& bytes, uint32_t word) {
  for (int32_t i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
}

static void appendNodeItem(std::string& bytes, const WeightNode& node) {
  appendWord(bytes, node.pattern);
  appendWord(bytes, node.childBits);
  appendWord(bytes, std::bit_cast<uint32_t>(node.weight));
  appendWord(bytes, node.subtreeSize);
}

// The file image: kinds outer, types inner, every tree after its type item.
static std::string networkImage() {
  std::string bytes;
  appendWord(bytes, fileVersion);
  for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
    appendWord(bytes, commandItem);
    appendWord(bytes, selectKind);
    appendWord(bytes, kind);
    for (int32_t type = 0; type < PositionTypeCount; ++type) {
      appendWord(bytes, commandItem);
      appendWord(bytes, selectType);
      appendWord(bytes, type);
      for (const WeightNode& node : weightTable.trees[type][kind])
        appendNodeItem(bytes, node);
    }
  }
  appendWord(bytes, commandItem);
  appendWord(bytes, endOfData);
  return bytes;
}

// --- Saving ----------------------------------------------------------------

// What the console is told about a save: nothing when it succeeded.
static std::string saveFailure(FileWrite outcome) {
  const std::string& name = networkName;
  switch (outcome) {
    case FileWrite::done:
      return "";
    case FileWrite::notCreated:
      return "Error: " + name + " file not found.\n";
    case FileWrite::notWritten:
      return "Error: " + name +
             " could not be written; the previous file is kept.\n";
    case FileWrite::notReplaced:
      return "Error: " + name +
             " could not be replaced; the previous file is kept.\n";
    case FileWrite::notSynced:
      return "Error: the folder of " + name +
             " could not be synced; a power loss may bring back the "
             "previous file.\n";
  }
  return "";
}

// Moves a network.dat that is refused (unreadable, no regular file, too
// large, of another version or damaged) aside under a name no earlier kept
// copy has. Renaming keeps every byte without reading one, whatever the
// file's size or rights. Sets `line` to what the console is told, and
// `fault` to why it failed.
static bool keepRefusedFile(std::string& line, FileFault& fault) {
  std::string name;
  const FileWrite moved = moveAside(networkName, refusedName(), name, &fault);
  // Once renamed the file is kept, even if a power loss might still undo
  // the rename: the save goes on.
  if (moved != FileWrite::done && moved != FileWrite::notSynced) {
    line = "Error: the refused " + networkName + " could not be kept as " +
           name + "; it is not replaced.\n";
    return false;
  }
  line = "The refused " + networkName + " is kept as " + name + ".\n";
  return true;
}

// Keeps the network.dat that the save is about to replace, when it holds
// weights no other file holds: a finished run's (or the user's) table is
// copied to network.dat.previous, replacing an earlier one; a refused file
// goes aside by keepRefusedFile. A file that a run which did not finish
// wrote, or that this process wrote or kept already, is not kept. Sets
// `line` to what the console is told; false when the file could not be
// kept, and must then not be replaced (`fault` says why).
static bool keepReplacedFile(const FoundFile& found,
                             const FileIdentity& present, bool unfinished,
                             std::string& line, FileFault& fault) {
  NetworkFileRecord& record = weightTable.fileRecord;
  if (found.kind == FoundFile::Kind::refused)
    return keepRefusedFile(line, fault);
  if (found.kind != FoundFile::Kind::readable) return true;
  if (unfinished || present == record.lastWritten || present == record.lastKept)
    return true;

  // Another run may have finished since the start, or the user put a file
  // in place: what it is, is known only from its bytes.
  const bool readAtStart = present == record.startFile;
  bool loads = record.startStanding == NetworkFileRecord::Standing::loaded;
  if (!readAtStart) {
    WeightTable scratch;
    loads =
        readNetworkBytes(found.bytes, scratch).status == NetworkRead::Loaded;
  }
  if (!loads) return keepRefusedFile(line, fault);
  const std::string what =
      networkName +
      (readAtStart ? " read at start" : " written since the start");
  if (replaceFile(previousName(), found.bytes, found.permissions, &fault) !=
      FileWrite::done) {
    line = "Error: the " + what + " could not be kept as " + previousName() +
           "; it is not replaced.\n";
    return false;
  }
  line = "The " + what + " is kept as " + previousName() + ".\n";
  record.lastKept = present;
  return true;
}

// Brings the journal to what must hold while network.dat is renamed: it
// names the file found (`present`) when that is unfinished, and the new
// file (`written`) exactly when the save is of an unfinished table. A
// journal that comes to name no file is removed. False when it could not
// be written, and `fault` says why.
static bool prepareJournal(Journal& journal, const FileIdentity& present,
                           bool unfinished, const FileIdentity& written,
                           NetworkSave save, FileFault& fault) {
  std::vector<FileIdentity> names;
  if (save == NetworkSave::unfinished) {
    // Only the file found and the new one: what an earlier save named
    // is no longer there.
    if (unfinished) names.push_back(present);
    if (!unfinished || written != present) names.push_back(written);
    const bool same =
        journal.exists && names.size() == journal.unfinished.size() &&
        std::all_of(names.begin(), names.end(), [&](const FileIdentity& file) {
          return journal.names(file);
        });
    if (same) return true;
  } else {
    // The finished file must be named by no journal when it is renamed
    // in (its bytes may equal an unfinished file's); the rest stays.
    if (!journal.names(written)) return true;
    for (const FileIdentity& file : journal.unfinished)
      if (file != written) names.push_back(file);
  }
  journal.unfinished = names;
  if (names.empty()) {
    journal.exists = !removeDurably(journalName(), &fault);
    return !journal.exists;
  }
  journal.exists = true;
  return replaceFile(journalName(), journalText(names), permissionsOfTarget,
                     &fault) == FileWrite::done;
}

std::function<void(const std::string&)> Evaluator::onFailedSave;

// Steps 2 to 8 of a save, with the console's lines; false when the table
// is not in place on the device, with `cause` set to why.
static bool saveImage(const std::string& bytes, NetworkSave save,
                      std::string& cause) {
  const FileIdentity written = identityOf(bytes);
  FileFault fault;

  // Step 2: this run's turn: runs that save in the same folder take turns,
  // so that none replaces a file between another's look at it and that
  // one's rename.
  SaveTurn turn(lockName());
  if (!turn.taken()) {
    tell(saveFailure(FileWrite::notCreated));
    cause = turn.problem();
    return false;
  }

  // Step 3: what the save would replace, and whether a run that did not
  // finish wrote it. A symbolic link, a device or a FIFO is never
  // replaced or moved: it is not this run's to take.
  const FoundFile found =
      findFile(networkName, false, marrowdale::Weights::largestFile);
  if (found.kind == FoundFile::Kind::link) {
    tell("Error: " + networkName +
         " is a symbolic link; it is not replaced.\n");
    cause = networkName + " is a symbolic link";
    return false;
  }
  if (found.kind == FoundFile::Kind::special) {
    tell("Error: " + networkName +
         " is not a regular file; it is not replaced.\n");
    cause = networkName + " is " + found.what;
    return false;
  }
  if (found.kind == FoundFile::Kind::unknown) {
    tell("Error: " + networkName +
         " could not be looked at (no file descriptor is free); it is not "
         "replaced.\n");
    cause = networkName + ": no file descriptor is free";
    return false;
  }
  Journal journal;
  if (!readJournal(journal)) {
    tell(unreadableJournal());
    cause = journalName() + " cannot be read or was written by no run";
    return false;
  }
  const FileIdentity present = found.kind == FoundFile::Kind::readable
                                   ? identityOf(found.bytes)
                                   : FileIdentity();
  const bool unfinished = journal.names(present);

  // Step 4: the whole table to a temporary file of this run's own, on the
  // device before anything else changes. It takes the rights of a table
  // it replaces; one that replaces a refused file (of mode 000, say) is a
  // new file with the usual rights.
  std::string temporary;
  const int permissions = found.kind == FoundFile::Kind::readable
                              ? found.permissions
                              : permissionsOfNewFile;
  FileWrite outcome =
      writeTemporary(networkName, bytes, permissions, temporary, &fault);
  if (outcome != FileWrite::done) {
    tell(saveFailure(outcome));
    cause = fault.text();
    return false;
  }

  // Step 5: the file found goes aside first when it holds weights no
  // other file holds.
  std::string keptLine;
  if (!keepReplacedFile(found, present, unfinished, keptLine, fault)) {
    std::remove(temporary.c_str());
    tell(keptLine);
    cause = fault.text();
    return false;
  }

  // Step 6: the journal, before the rename can put an unfinished file in
  // place.
  if (!prepareJournal(journal, present, unfinished, written, save, fault)) {
    std::remove(temporary.c_str());
    tell("Error: " + journalName() + " could not be written; " + networkName +
         " is not replaced.\n" + keptLine);
    cause = fault.text();
    return false;
  }

  // Step 7: the new file replaces network.dat in one step. The line about
  // the kept file comes after what the save itself reports.
  outcome = putInPlace(temporary, networkName, &fault);
  if (outcome == FileWrite::done || outcome == FileWrite::notSynced)
    weightTable.fileRecord.lastWritten = written;
  tell(saveFailure(outcome) + keptLine);
  if (outcome != FileWrite::done) {
    cause = fault.text();
    return false;
  }

  // Step 8: a finished table in place on the device makes every name of
  // the journal past.
  if (save == NetworkSave::finished && journal.exists)
    removeDurably(journalName());

  // Step 9: a finishing run clears away the temporary files that runs
  // killed in the middle of a save left, while no save can be under way.
  if (save == NetworkSave::finished)
    removeDeadTemporaries({networkName, previousName(), journalName()});
  return true;
}

bool Evaluator::saveNetwork(NetworkSave save) {
  // Step 1: the image, built first so that running out of memory cannot
  // leave a file half written.
  const std::string bytes = networkImage();
  std::string cause;
  if (saveImage(bytes, save, cause)) return true;
  // The turn is over and the console has its lines: the run may end here.
  if (onFailedSave) onFailedSave(cause);
  return false;
}

std::string Evaluator::saveObstacle() {
  // What stands under the weight file's name: a save replaces a regular
  // file alone.
  struct stat there;
  if (lstat(networkName.c_str(), &there) == 0) {
    if (!S_ISREG(there.st_mode))
      return networkName + " is " + fileKindName(there.st_mode) +
             ", which no save replaces";
  } else if (errno != ENOENT) {
    return networkName + ": " + std::strerror(errno);
  }
  // The journal every save reads first.
  Journal journal;
  if (!readJournal(journal))
    return journalName() + " cannot be read or was written by no run";
  // The turn, and a temporary file of this process's own: what every save
  // makes before it writes a byte.
  SaveTurn turn(lockName());
  if (!turn.taken()) return turn.problem();
  std::string temporary;
  FileFault fault;
  if (writeTemporary(networkName, "", permissionsOfNewFile, temporary,
                     &fault) != FileWrite::done)
    return fault.text();
  std::remove(temporary.c_str());
  return "";
}
