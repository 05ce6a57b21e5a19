// The PGN file a match writes its games to, each as it is counted, so that
// a match stopped midway keeps every finished game.
//
// The file is held under a lock while the match runs: a second match given
// the same file is refused, and the two never write into one file. A file
// that holds games already is never emptied: a new match refuses it, and
// a resumed one reads its games, appends the games it plays, and cuts off
// nothing but an unfinished game at its end (a match killed while it wrote
// one). A file made for a match that ends before its first game is
// removed again. A symbolic link is followed to the file it leads to, as
// every output of the tool follows one, and stays as it is.
#pragma once

#include <string>
#include <vector>

class MatchPgnFile {
 public:
  // Opens OUT for the match. Throws ToolError when it is an input of the
  // match (its players, openings), is no regular file, is being written
  // by another match, or holds games and the match is not `resumed`.
  MatchPgnFile(const std::string& path, const std::vector<std::string>& inputs,
               bool resumed);
  // Lets the lock go, and removes a file that it made and never wrote.
  ~MatchPgnFile();
  MatchPgnFile(const MatchPgnFile&) = delete;
  MatchPgnFile& operator=(const MatchPgnFile&) = delete;

  const std::string& path() const { return given; }
  // The games in the file when it was opened, whole ones only.
  const std::string& text() const { return finishedText; }
  // Whether an unfinished game was cut off its end.
  bool cutUnfinished() const { return cut; }

  // Appends one game's text; throws ToolError when it cannot be written.
  void write(const std::string& game);

 private:
  std::string given, target;
  int descriptor = -1;
  std::string finishedText;
  bool cut = false;
  bool made = false;     // the file did not exist before
  bool written = false;  // a game was written into it
};
