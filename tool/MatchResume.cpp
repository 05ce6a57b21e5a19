// The games of a stopped match read back (MatchResume.h).
#include "tool/MatchResume.h"

#include <charconv>
#include <sstream>

#include "match/MatchClock.h"
#include "pgn/GameStore.h"
#include "tool/Tool.h"

namespace {

// A tag's name and value from its text: Name "value", with \" and \\.
std::map<std::string, std::string> tagsOf(const GameRecord& game) {
  // The value runs from the first quote to the last, so escaped quotes inside do not end it: White
  // "A \"B\" C" gives the name White and the value A "B" C. A text without a blank or a pair of
  // quotes is skipped, and a name that comes twice keeps its later value.
  std::map<std::string, std::string> tags;
  for (const std::string_view text : game.tagTexts) {
    const size_t space = text.find(' ');
    const size_t open = text.find('"');
    const size_t close = text.rfind('"');
    if (space == std::string_view::npos || open == std::string_view::npos ||
        close <= open)
      continue;
    std::string value;
    for (size_t i = open + 1; i < close; ++i) {
      // A backslash gives way to the character after it; one right before the closing quote is
      // kept as it is.
      if (text[i] == '\\' && i + 1 < close) ++i;
      value += text[i];
    }
    tags[std::string(text.substr(0, space))] = value;
  }
  return tags;
}

// Serves for the Result tag and for tokens of the movetext. "*", an empty text and any other text
// come back as Unfinished.
PlayedGame::Result resultOf(const std::string& text) {
  if (text == "1-0") return PlayedGame::WhiteWon;
  if (text == "0-1") return PlayedGame::BlackWon;
  if (text == "1/2-1/2") return PlayedGame::Drawn;
  return PlayedGame::Unfinished;
}

bool isComment(std::string_view token) {
  return token.size() >= 2 && token.front() == '{' && token.back() == '}';
}

// Digits and dots only, as in "12." or "12...". The results "1-0", "0-1" and "1/2-1/2" do not
// match, because of their dashes and slash.
bool isMoveNumber(std::string_view token) {
  return !token.empty() &&
         token.find_first_not_of("0123456789.") == std::string_view::npos;
}

// One game, checked against what the match plays under its number.
class GameCheck {
 public:
  // The text in `where` is copied, but the openings and the time control are kept by reference and
  // must outlive the check.
  GameCheck(const std::string& where, const OpeningSequence& openings,
            const std::string& timeControl)
      : where(where), openings(openings), timeControl(timeControl) {}

  [[noreturn]] void refuse(const std::string& why) const {
    throw ToolError(where + ": " + why + "; it is no game of this match");
  }

  PlayedGame read(const GameRecord& record, int64_t number) {
    // Not const, because operator[] adds an empty value for a tag that is absent. An absent FEN
    // thus means the usual starting position and an absent TimeControl no clock, while an absent
    // Event or Result is refused below.
    std::map<std::string, std::string> tags = tagsOf(record);
    PlayedGame game;
    game.white = tags["White"];
    game.black = tags["Black"];
    game.result = resultOf(tags["Result"]);
    game.termination = tags["Termination"];
    game.startFen = tags["FEN"];
    game.timeControl = tags["TimeControl"];
    if (tags["Event"] != "marrowdale match") refuse("its event is another");
    if (game.result == PlayedGame::Unfinished) refuse("it has no result");
    if (game.timeControl != timeControl)
      refuse(game.timeControl.empty() ? "it was played without a clock"
                                      : "it was played at " + game.timeControl);
    for (const char* termination :
         {"normal", "adjudication", "rules infraction", "time forfeit",
          "abandoned"})
      if (game.termination == termination) return movesOf(record, number, game);
    refuse("its termination is none the match gives");
  }

 private:
  // The movetext: the opening of the game's number, then the moves played
  // (each with its clock, on one), then the reason in a comment and the
  // result.
  PlayedGame movesOf(const GameRecord& record, int64_t number,
                     PlayedGame& game) {
    // Two games in a row share an opening: rounds 7 and 8 are games 6 and 7, and both play the
    // opening of pair 3.
    const Opening opening = openings.ofPair(uint64_t(number / 2));
    if (game.startFen != opening.fen)
      refuse("it starts from another position than the opening of round " +
             std::to_string(number + 1));
    std::string why;
    std::optional<marrowdale::GamePosition> position =
        game.startFen.empty()
            ? marrowdale::GamePosition::start()
            : marrowdale::GamePosition::fromFen(game.startFen, &why);
    if (!position) refuse("its FEN is refused: " + why);
    // An opening without moves counts as over from the start, so a game from it must not hold the
    // comment that marks its end.
    bool inOpening = !opening.moves.empty();
    std::string lastComment;
    for (const std::string_view token : record.tokens) {
      if (isMoveNumber(token)) continue;
      if (isComment(token)) {
        const std::string_view text = token.substr(1, token.size() - 2);
        // The mark must come right after the last opening move: with 8 of them, exactly 8 moves
        // must have been read.
        if (text == "end of the opening") {
          if (!inOpening || game.san.size() != opening.moves.size())
            refuse("its opening is not the opening of its round");
          inOpening = false;
        } else if (text.rfind("[%clk ", 0) == 0 && text.back() == ']') {
          // The prefix has 6 characters and the bracket is one more: "[%clk 0:01:05]" has 14, so
          // the 7 from index 6 are the time.
          const std::optional<int64_t> left =
              clockMilliseconds(text.substr(6, text.size() - 7));
          // A clock must follow its own move, and opening moves have none. After 8 opening moves
          // and 2 played ones, one clock is already held and 1 + 8 + 1 = 10 fits; a second clock
          // on the same move would give 11 and is refused.
          if (!left ||
              game.clocks.size() + opening.moves.size() + 1 != game.san.size())
            refuse("a clock comment stands where no move was played");
          game.clocks.push_back(*left);
        } else {
          // Each such comment replaces the one before, so the last in the game is left as its
          // reason.
          lastComment = std::string(text);
        }
        continue;
      }
      // A decisive or drawn result ends the movetext; tokens behind it are not looked at.
      if (resultOf(std::string(token)) != PlayedGame::Unfinished) break;
      const std::optional<marrowdale::Move> move = position->parseSan(token);
      if (!move)
        refuse("its move " + std::string(token) + " is no legal move in " +
               position->fen());
      // Compared as moves, not as text, so another spelling of the same move passes.
      if (inOpening && game.san.size() < opening.moves.size() &&
          *move != opening.moves[game.san.size()])
        refuse("its opening is not the opening of its round");
      // The move is stored in the position's own notation, not as the file spells it. That must
      // come before make(), since the notation depends on the position the move is played from.
      game.san.push_back(position->sanText(*move));
      position->make(*move);
    }
    if (inOpening) refuse("its opening is not the opening of its round");
    game.openingPlies = int(opening.moves.size());
    // On a clock, 60 moves after an opening of 8 need 52 clocks.
    if (!game.timeControl.empty() &&
        game.clocks.size() + opening.moves.size() != game.san.size())
      refuse("a move played on the clock has no clock comment");
    game.reason = lastComment;
    // A game the rules ended ends as they say.
    if (game.termination == "normal") {
      // The end is worked out again from the position reached, and both reason and result must
      // agree with the file. Games with another termination skip this, as the board alone does not
      // show a time forfeit, for example.
      PlayedGame::Result result;
      if (endByRules(*position, result) != game.reason || result != game.result)
        refuse("its last position does not end it as it says");
    }
    return game;
  }

  std::string where;
  const OpeningSequence& openings;
  const std::string& timeControl;
};

}  // namespace

ResumedGames readResumedGames(const std::string& text, const std::string& path,
                              const OpeningSequence& openings,
                              const std::string& timeControl) {
  GameStore store;
  std::istringstream input(text);
  store.loadStream(input);
  ResumedGames resumed;
  for (int32_t index = 0; index < store.size(); ++index) {
    const GameRecord& record = *store.gameAt(index);
    const std::map<std::string, std::string> tags = tagsOf(record);
    std::string where = path + ": game " + std::to_string(index + 1);
    int64_t round = 0;
    const auto found = tags.find("Round");
    const std::string roundText = found == tags.end() ? "" : found->second;
    // The whole text must be a number: "3.1" stops at the dot and is refused, and so are an absent
    // tag and "0". Rounds count from 1 and the games in the map from 0, so round 1 is stored under
    // 0. Rounds may come in any order and leave gaps.
    const auto [end, error] = std::from_chars(
        roundText.data(), roundText.data() + roundText.size(), round);
    GameCheck check(where, openings, timeControl);
    if (error != std::errc() || end != roundText.data() + roundText.size() ||
        round < 1)
      check.refuse("its round is no number from 1");
    where += " (round " + roundText + ")";
    // A second check, because the first holds a copy of `where` made before the round was added to
    // it.
    GameCheck game(where, openings, timeControl);
    if (resumed.games.count(round - 1) > 0)
      game.refuse("its round comes twice");
    PlayedGame played = game.read(record, round - 1);
    // The players, by the first game: the first player is White in game 0,
    // 2, 4 ...
    const bool firstIsWhite = (round - 1) % 2 == 0;
    // References into `played`, so they must be used before it is moved into the map below. Round
    // 4 is game 3, in which the first player has Black.
    const std::string& first = firstIsWhite ? played.white : played.black;
    const std::string& second = firstIsWhite ? played.black : played.white;
    // The first game in the file, whatever its round, sets the names that the later ones must
    // match. A text without games leaves the result as it was built.
    if (resumed.games.empty()) {
      resumed.firstName = first;
      resumed.secondName = second;
    } else if (first != resumed.firstName || second != resumed.secondName) {
      game.refuse("its players are not the ones of the games before it");
    }
    resumed.games.emplace(round - 1, std::move(played));
  }
  return resumed;
}
