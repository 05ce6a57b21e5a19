// The check run on every position fuzz input: the evaluator library's game
// position against the learner's board with published perft rules
// (PerftPosition), and against itself.
//
// The input: its first line is a FEN; every byte after the line end picks
// a legal move, and the text after the line is also read word by word as
// SAN and as UCI moves of the start position. A FEN the library refuses
// must come with a reason. At every position on the way:
//   - the legal moves are exactly those the board's generator and legality
//     test allow for the same FEN, castling rights and en-passant square;
//   - the key is the key of the same FEN set up anew, and the FEN is one
//     the library reads back as the same;
//   - every legal move reads back from its UCI and its SAN text;
//   - the evaluator takes the position (the side not to move is not in
//     check), with its pieces on the squares the game position names.
// Unmaking every move gives back the first position exactly.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "board/Perft.h"
#include "fuzz/FuzzTargets.h"
#include "marrowdale/GamePosition.h"
#include "tool/PerftPosition.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"

namespace {

constexpr size_t movesPerInput = 120;

// The process's one board, shared with the other targets, set up with
// rights: it lives as long as the process. A PerftPosition starts from an
// empty piece table, so what another target placed is cleared first.
PerftPosition& perftBoard() {
  static BoardSession* const session = new BoardSession();
  static PerftPosition* const board = [] {
    session->model().clearBoard();
    return new PerftPosition();
  }();
  return *board;
}

// The board's legal moves in UCI text, from its perft divide.
std::set<std::string> boardMoves(const std::string& fen) {
  PerftPosition& board = perftBoard();
  try {
    board.setUpFen(fen);
  } catch (const ToolError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    require(false, "the board takes every FEN the library writes");
  }
  std::set<std::string> moves;
  for (const PerftMove& first : perftDivide(board, 1)) {
    std::string text;
    for (int32_t square : {first.move.from, first.move.to}) {
      text += static_cast<char>('a' + (square & 7));
      text += static_cast<char>('1' + (square >> 3));
    }
    if (isPromotion(first.move.moveKind))
      text += "qnbr"[first.move.moveKind - PromoteQueen];
    moves.insert(text);
  }
  return moves;
}

void checkPosition(const marrowdale::GamePosition& game) {
  const std::string fen = game.fen();
  const std::optional<marrowdale::GamePosition> again =
      marrowdale::GamePosition::fromFen(fen);
  require(again.has_value(), "the library reads back its own FEN");
  require(again->fen() == fen, "the FEN read back is the same");
  require(again->key() == game.key(),
          "the key made move by move is the key of the position set up anew");

  marrowdale::MoveList list;
  game.legalMoves(list);
  std::set<std::string> own;
  for (const marrowdale::Move move : list) {
    own.insert(game.uciText(move));
    require(game.parseUci(game.uciText(move)) == move,
            "every move reads back from its UCI text");
    require(game.parseSan(game.sanText(move)) == move,
            "every move reads back from its SAN text");
  }
  require(own.size() == size_t(list.size()), "no move is listed twice");
  require(own == boardMoves(fen),
          "the legal moves are those of the board for the same FEN");

  marrowdale::MoveList captures;
  game.legalCaptures(captures);
  for (const marrowdale::Move move : captures)
    require(
        list.contains(move) && (game.isCapture(move) ||
                                move.kind() == marrowdale::Move::PromoteQueen),
        "the captures are legal captures and queen promotions");

  const marrowdale::Position position = game.position();
  int pieces = 0;
  for (const marrowdale::Colour colour : {marrowdale::White, marrowdale::Black})
    for (const marrowdale::Piece& piece : position.pieces(colour)) {
      ++pieces;
      require(game.pieceOn(piece.square) == piece,
              "the evaluator's pieces stand where the game's do");
    }
  require(pieces == std::popcount(game.occupied()),
          "the evaluator sees every piece");

  // The game position's own reading of its sets, as a search takes it.
  const marrowdale::Description direct = game.describe();
  const marrowdale::Description described = marrowdale::describe(position);
  require(game.positionType() == described.type &&
              direct.type == described.type &&
              direct.ownCount == described.ownCount &&
              direct.count == described.count,
          "the game position's own type and counts are its Position's");
  for (int i = 0; i < direct.count; ++i)
    require(direct.pieces[i] == described.pieces[i] &&
                direct.words[i] == described.words[i],
            "the game position's own pieces and words are its Position's");
}

}  // namespace

int32_t runPositionTarget(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = std::min(input.find('\n'), input.size());
  std::string why;
  std::optional<marrowdale::GamePosition> game =
      marrowdale::GamePosition::fromFen(input.substr(0, lineEnd), &why);
  if (!game) {
    require(!why.empty(), "a refused FEN comes with its reason");
    return 0;
  }
  const std::string_view rest =
      lineEnd < size ? input.substr(lineEnd + 1) : std::string_view();

  // Words of the rest as move text of the first position.
  for (size_t at = 0; at < rest.size();) {
    const size_t end = std::min(rest.find_first_of(" \n\t", at), rest.size());
    const std::string_view word = rest.substr(at, end - at);
    for (const auto parsed : {game->parseSan(word), game->parseUci(word)})
      require(!parsed || game->isLegal(*parsed),
              "a move read from text is legal");
    at = end + 1;
  }

  // Moves the bytes choose.
  const std::string first = game->fen();
  int32_t positions = 0;
  checkPosition(*game);
  ++positions;
  for (size_t at = 0; at < rest.size() && at < movesPerInput; ++at) {
    marrowdale::MoveList list;
    game->legalMoves(list);
    if (list.empty()) break;
    game->make(list[uint8_t(rest[at]) % list.size()]);
    checkPosition(*game);
    ++positions;
  }
  while (game->plies() > 0) game->unmake();
  require(game->fen() == first, "unmaking every move restores the position");
  return positions;
}
