// The PGN file a match writes (MatchPgnFile.h).
#include "tool/MatchPgnFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "pgn/GameStore.h"
#include "tool/Tool.h"
#include "tool/ToolFiles.h"

namespace {

// Where the whole games of `text` end: at its end, unless its last game
// was cut short (a game is written whole, and ends in its result).
size_t endOfWholeGames(const std::string& text) {
  // The games are parsed, not just searched for a result, since "1-0" may also stand in a tag or a
  // comment. A text that ends in "31. Qh7# 1-0" and a newline gives its whole length; one that
  // ends in "31. Qh" gives the offset at which that last game starts.
  GameStore games;
  std::istringstream input(text);
  games.loadStream(input);
  if (games.size() == 0) return text.size();
  const GameRecord& last = games.games.back();
  const size_t end = text.find_last_not_of(" \t\r\n") + 1;
  if (last.tokens.size() > 0) {
    const std::string_view result = last.tokens.back();
    if ((result == "1-0" || result == "0-1" || result == "1/2-1/2" ||
         result == "*") &&
        end >= result.size() &&
        text.compare(end - result.size(), result.size(), result) == 0)
      return text.size();
  }
  return size_t(games.gameOffsets.back());
}

// Reads from the descriptor's place to the end of the file; a read broken off by a signal is tried
// again.
std::string readAll(int descriptor, const std::string& path) {
  std::string text;
  char chunk[1 << 16];
  while (true) {
    const ssize_t n = read(descriptor, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ToolError(path + ": cannot be read");
    if (n == 0) return text;
    text.append(chunk, size_t(n));
  }
}

}  // namespace

MatchPgnFile::MatchPgnFile(const std::string& path,
                           const std::vector<std::string>& inputs, bool resumed)
    : given(path), target(outputTarget(path)) {
  for (const std::string& input : inputs)
    if (sameFile(target, input))
      throw ToolError(path + ": the PGN output would overwrite an input");
  // Looked up before the open, because O_CREAT would make the file and hide whether it was there.
  struct stat status;
  const bool existed = stat(target.c_str(), &status) == 0;
  if (existed && !S_ISREG(status.st_mode))
    throw ToolError(path + ": is no regular file");
  // The name found is no link; one put there meanwhile is not followed.
  descriptor = open(target.c_str(),
                    O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) throw ToolError(path + ": cannot be written");
  made = !existed;
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    made = false;  // the other match's file
    throw ToolError(path + ": another match is writing it");
  }

  // Read only once the lock is held, so that no other match adds a game meanwhile. O_APPEND sends
  // later writes to the end of the file, wherever this reading or a cut leaves the offset.
  const std::string text = readAll(descriptor, path);
  // A file of nothing but blanks counts as empty, even without `resumed`.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    if (!text.empty() && ftruncate(descriptor, 0) != 0)
      throw ToolError(path + ": cannot be written");
    return;
  }
  if (!resumed)
    throw ToolError(path +
                    ": holds games already; --resume continues their match, "
                    "or give another file");
  const size_t whole = endOfWholeGames(text);
  finishedText = text.substr(0, whole);
  if (whole < text.size()) {
    cut = true;
    if (ftruncate(descriptor, off_t(whole)) != 0)
      throw ToolError(path + ": cannot be written");
  }
}

MatchPgnFile::~MatchPgnFile() {
  if (descriptor < 0) return;
  if (made && !written) unlink(target.c_str());
  close(descriptor);  // and the lock with it
}

// The system may take fewer bytes than it is given: of 900 a first call may take 600, and the next
// then starts at byte 600. The flag goes up after the last byte, so a first game that fails
// halfway leaves a newly made file to be removed by the destructor.
void MatchPgnFile::write(const std::string& game) {
  size_t done = 0;
  while (done < game.size()) {
    const ssize_t n =
        ::write(descriptor, game.data() + done, game.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ToolError(given + ": cannot be written");
    done += size_t(n);
  }
  written = true;
}
