// One game of a match (MatchGame.h).
#include "match/MatchGame.h"

#include "search/Scorer.h"

namespace {

// Plays one game from its opening to its end and writes it as PGN. playGame replays the opening,
// then goes round once for each ply: the rules, the ply cap, the mover's answer, its clock and the
// scores are looked at in that order, and the first that settles the game ends it. What happened
// is gathered in a PlayedGame, which is all that pgnText knows of the game, so its moves, opening
// length and clock readings must stay in step.
const char* resultText(PlayedGame::Result result) {
  switch (result) {
    case PlayedGame::WhiteWon:
      return "1-0";
    case PlayedGame::BlackWon:
      return "0-1";
    case PlayedGame::Drawn:
      return "1/2-1/2";
    default:
      return "*";
  }
}

void end(PlayedGame& game, PlayedGame::Result result, const char* termination,
         std::string reason) {
  game.result = result;
  game.termination = termination;
  game.reason = std::move(reason);
}

}  // namespace

std::string endByRules(const marrowdale::GamePosition& position,
                       PlayedGame::Result& result) {
  marrowdale::MoveList moves;
  position.legalMoves(moves);
  // Settled before the draws below, so a mate given on the hundredth halfmove is a win and not a
  // fifty-move draw.
  if (moves.empty()) {
    if (!position.inCheck()) {
      result = PlayedGame::Drawn;
      return "stalemate";
    }
    const bool whiteMated = position.sideToMove() == marrowdale::White;
    result = whiteMated ? PlayedGame::BlackWon : PlayedGame::WhiteWon;
    return whiteMated ? "black mates" : "white mates";
  }
  // Set before the tests, so the result reads Drawn even when the game goes on: callers must go by
  // the returned text, not by the result.
  result = PlayedGame::Drawn;
  if (position.repetitions() >= 3) return "threefold repetition";
  if (position.halfmoveClock() >= 100) return "fifty-move rule";
  if (position.insufficientMaterial()) return "insufficient material";
  return std::string();
}

namespace {

using std::chrono::milliseconds;

// How long a move without a clock may take before it is lost.
constexpr milliseconds moveGrace(5000);
constexpr milliseconds nodeMoveTime(120000);

const char* terminationOf(PlayerMove::Failure failure) {
  switch (failure) {
    case PlayerMove::Failure::NoMoveInTime:
      return "time forfeit";
    case PlayerMove::Failure::Ended:
      return "abandoned";
    default:
      return "rules infraction";
  }
}

}  // namespace

PlayedGame playGame(const Opening& opening, MatchPlayer& white,
                    MatchPlayer& black, const GameTerms& terms,
                    const std::atomic<bool>& stop) {
  PlayedGame game;
  game.white = white.name();
  game.black = black.name();
  game.startFen = opening.fen;
  GameSoFar sofar;
  // A FEN given here must be one that fromFen accepts, because its result is dereferenced
  // directly.
  if (!opening.fen.empty())
    sofar.position = *marrowdale::GamePosition::fromFen(opening.fen);
  sofar.startFen = opening.fen;
  for (const marrowdale::Move move : opening.moves) {
    // The SAN text is taken before the move is made, since it depends on the position the move is
    // played from.
    game.san.push_back(sofar.position.sanText(move));
    sofar.position.make(move);
    sofar.moves.push_back(move);
  }
  game.openingPlies = int(opening.moves.size());
  std::optional<GameClock> clock;
  if (terms.clock) {
    clock.emplace(*terms.clock);
    game.timeControl = terms.clock->text();
  }
  const auto margin = milliseconds(terms.timeMargin);

  // Each player starts a game; one that cannot loses it.
  for (MatchPlayer* player : {&white, &black}) {
    std::string why;
    // White is asked first; when it cannot start, it loses and black is not asked.
    if (player->newGame(why)) continue;
    const bool isWhite = player == &white;
    end(game, isWhite ? PlayedGame::BlackWon : PlayedGame::WhiteWon,
        "abandoned",
        std::string(isWhite ? "white" : "black") +
            " cannot start a game: " + why);
    return game;
  }

  int winningPlies = 0;  // in a row, by the sign of winningSide
  int winningSide = 0;   // +1 white, -1 black
  while (true) {
    PlayedGame::Result result;
    // Asked at the top of the loop, so an opening that already ends the game is caught before a
    // player has to move.
    const std::string ruled = endByRules(sofar.position, result);
    if (!ruled.empty()) {
      end(game, result, "normal", ruled);
      return game;
    }
    // Comes after the rules, so a mate on the last ply allowed still counts. With a cap of 400 and
    // 8 opening plies, the players have 392 plies.
    if (int(sofar.moves.size()) >= terms.rules.plyCap) {
      end(game, PlayedGame::Drawn, "adjudication",
          "adjudicated a draw at the ply cap of " +
              std::to_string(terms.rules.plyCap));
      return game;
    }

    // The move, on the clock when there is one.
    const marrowdale::Colour side = sofar.position.sideToMove();
    const bool whiteToMove = side == marrowdale::White;
    MatchPlayer& mover = whiteToMove ? white : black;
    std::optional<ClockReading> reading;
    // A move time of 1000 ms gives a deadline of 6000, no move time gives 120000. On a clock both
    // are replaced below.
    milliseconds deadline = terms.limit.movetime > 0
                                ? milliseconds(terms.limit.movetime) + moveGrace
                                : nodeMoveTime;
    if (clock) {
      reading.emplace();
      for (int colour = 0; colour < 2; ++colour)
        reading->time[colour] = clock->millisecondsLeft(colour);
      reading->increment = terms.clock->increment;
      reading->movesToGo = clock->movesToGo(side);
      // Rounded up, so the wait is not cut short of the real time left: 1.5 ms becomes 2, then the
      // margin is added.
      deadline = std::chrono::ceil<milliseconds>(clock->left(side)) + margin;
    }
    const PlayerMove played =
        mover.play(sofar, terms.limit, reading, deadline, stop);
    // Looked at before the failure, so that a move broken off by the stop is not counted as the
    // player's loss.
    if (stop.load()) return game;  // Unfinished
    const PlayedGame::Result loss =
        whiteToMove ? PlayedGame::BlackWon : PlayedGame::WhiteWon;
    const std::string player = std::string(whiteToMove ? "white" : "black") +
                               " (" + mover.name() + ")";
    if (played.failure != PlayerMove::Failure::None) {
      end(game, loss, terminationOf(played.failure), player + " " + played.why);
      return game;
    }
    if (clock) {
      // Read before the charge, which changes the clock, so the reason can name the time the mover
      // had.
      const int64_t left = clock->millisecondsLeft(side);
      if (!clock->charge(side, played.used, margin)) {
        end(game, loss, "time forfeit",
            player + " lost on time: its move took " +
                std::to_string(played.used.count() / 1000) + " ms with " +
                std::to_string(left) + " ms left");
        return game;
      }
      // Reached only by a move in time, which is then also added to the SAN list: one reading for
      // each move after the opening, as pgnText expects.
      game.clocks.push_back(clock->millisecondsLeft(side));
    }
    game.san.push_back(sofar.position.sanText(*played.move));
    sofar.position.make(*played.move);
    sofar.moves.push_back(*played.move);

    // Scores: both players agree that one side is winning.
    int sign = 0;
    if (played.score) {
      // A score is from the mover's side, so black's is negated: 1200 from black is -1200 for
      // white.
      const int forWhite = whiteToMove ? *played.score : -*played.score;
      if (forWhite >= terms.rules.winScore) sign = 1;
      if (forWhite <= -terms.rules.winScore) sign = -1;
    }
    // The same side ahead again adds one, a change of side starts at 1, and a small or absent
    // score gives 0: white, white, black counts 1, 2, 1. As the players alternate, a run of 8
    // holds four scores of each.
    winningPlies =
        sign != 0 && sign == winningSide ? winningPlies + 1 : (sign != 0);
    winningSide = sign;
    // Without the first test, a winPlies of 0 would end the game after its first move, as 0 >= 0
    // holds.
    if (terms.rules.winPlies > 0 && winningPlies >= terms.rules.winPlies) {
      end(game, sign > 0 ? PlayedGame::WhiteWon : PlayedGame::BlackWon,
          "adjudication",
          std::string("adjudicated: both players score ") +
              (sign > 0 ? "white" : "black") + " " +
              std::to_string(terms.rules.winScore) + " centipawns ahead for " +
              std::to_string(terms.rules.winPlies) + " plies");
      return game;
    }
  }
}

std::string pgnText(const PlayedGame& game, const std::string& event,
                    const std::string& date, int round) {
  auto tag = [](const std::string& name, const std::string& value) {
    std::string quoted;
    for (const char c : value) {
      // Quotes and backslashes need a backslash before them inside a PGN tag value.
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return "[" + name + " \"" + quoted + "\"]\n";
  };
  std::string text = tag("Event", event) + tag("Site", "?") +
                     tag("Date", date) + tag("Round", std::to_string(round)) +
                     tag("White", game.white) + tag("Black", game.black) +
                     tag("Result", resultText(game.result));
  if (!game.startFen.empty())
    text += tag("SetUp", "1") + tag("FEN", game.startFen);
  if (!game.timeControl.empty()) text += tag("TimeControl", game.timeControl);
  text += tag("PlyCount", std::to_string(game.san.size()));
  text += tag("Termination", game.termination) + "\n";

  // Movetext, in lines of at most 79 characters.
  const marrowdale::GamePosition start =
      game.startFen.empty() ? marrowdale::GamePosition::start()
                            : *marrowdale::GamePosition::fromFen(game.startFen);
  const bool blackFirst = start.sideToMove() == marrowdale::Black;
  int number = start.fullmoveNumber();
  std::vector<std::string> words;
  for (size_t ply = 0; ply < game.san.size(); ++ply) {
    // Even plies are white's unless black moves first: then ply 0 gives false != true, a black
    // move.
    const bool blackMoves = (ply % 2 == 1) != blackFirst;
    if (!blackMoves)
      words.push_back(std::to_string(number) + ".");
    else if (ply == 0 || int(ply) == game.openingPlies)
      words.push_back(std::to_string(number) + "...");
    words.push_back(game.san[ply]);
    if (blackMoves) ++number;
    if (int(ply) + 1 == game.openingPlies)
      words.push_back("{end of the opening}");
    // Wraps to a huge number during the opening, which the first test below keeps from use. After
    // 8 opening plies, ply 8 takes the first clock reading.
    const size_t played = ply - size_t(game.openingPlies);
    if (int(ply) >= game.openingPlies && played < game.clocks.size())
      words.push_back("{[%clk " + clockText(game.clocks[played]) + "]}");
  }
  std::string reason = game.reason;  // a comment ends at its first brace
  for (char& c : reason)
    if (c == '{' || c == '}') c = ' ';
  words.push_back("{" + reason + "}");
  words.push_back(resultText(game.result));
  std::string line;
  for (const std::string& word : words) {
    // The 1 is the joining space. A comment is a single word here, so it moves to the next line
    // whole and is not split at its spaces.
    if (!line.empty() && line.size() + 1 + word.size() > 79) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return text + line + "\n\n";
}
