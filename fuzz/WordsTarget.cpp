// The check run on every words fuzz input: the bytes place a position on
// the learner's board and then choose legal moves from it, and at every
// position on the way the evaluator library must describe the board's
// position exactly as the board does: the same type, and every piece in
// the same order with the same word. At the start the library must also
// refuse exactly the placements whose side not to move is in check.
//
// The input: byte 0 holds the side to move (bit 0, 1 for white) and the
// castled kings (bit 1 white, bit 2 black); bytes 1 and 2 the squares of
// the white and the black king; byte 3 the number of further pieces, each
// given by two bytes (kind and colour, square); every byte after them
// picks a legal move. A piece that cannot be placed (an occupied square, a
// pawn on the first or last rank, a seventeenth piece of a colour) is
// passed over.
#include <array>
#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "board/Perft.h"
#include "board/Piece.h"
#include "fuzz/FuzzTargets.h"
#include "learn/BoardPosition.h"
#include "marrowdale/Evaluation.h"
#include "tool/PositionTrace.h"
#include "tool/WeightFile.h"

namespace {

// Moves made from one placement at most, well inside the history.
constexpr size_t movesPerInput = 200;

// The start lists of the placement the bytes describe; false when it has
// no two kings on distinct squares.
bool placement(const uint8_t* data, size_t size, StartSquares& squares,
               size_t& used) {
  if (size < 4) return false;
  const int32_t whiteKing = data[1] % 64, blackKing = data[2] % 64;
  if (whiteKing == blackKing) return false;
  StartSquares::Lists lists;
  std::array<bool, 64> taken{};
  std::array<int32_t, 2> count = {1, 1};
  lists[6 * White + 5].push_back(whiteKing);
  lists[6 * Black + 5].push_back(blackKing);
  taken[whiteKing] = taken[blackKing] = true;
  const size_t pieces = data[3] % 33;
  used = 4;
  for (size_t i = 0; i < pieces && used + 2 <= size; ++i, used += 2) {
    // Start-list kinds 0 pawn, 1 rook, 2 bishop, 3 knight, 4 queen.
    const int32_t startKind = data[used] % 5;
    const int32_t colour = (data[used] / 5) % 2;
    const int32_t square = data[used + 1] % 64;
    const int32_t rank = square >> 3;
    if (taken[square] || count[colour] == 16 ||
        (startKind == 0 && (rank == 0 || rank == 7)))
      continue;
    taken[square] = true;
    ++count[colour];
    lists[6 * colour + startKind].push_back(square);
  }
  return squares.assign(lists);
}

// The board's own description of its position, in the library's terms.
marrowdale::Description boardDescription(Evaluator& model) {
  marrowdale::Description description;
  description.type = model.classifyPosition(-1, false);
  model.computeConfigurationWords();
  for (int32_t colour : {int32_t{Board::sideToMove}, 1 - Board::sideToMove}) {
    forEachPiece(colour, [&](const Piece& piece) {
      description.pieces[description.count] = {
          static_cast<marrowdale::Kind>(piece.kind),
          static_cast<marrowdale::Colour>(piece.colour),
          static_cast<uint8_t>(piece.square)};
      description.words[description.count++] = piece.configurationWord;
    });
    if (colour == Board::sideToMove) description.ownCount = description.count;
  }
  return description;
}

void compare(Evaluator& model) {
  const marrowdale::Description board = boardDescription(model);
  const marrowdale::Description library =
      marrowdale::describe(boardPosition().value());
  require(library.type == board.type, "the library's type is the board's");
  require(library.ownCount == board.ownCount && library.count == board.count,
          "the library describes the board's pieces");
  for (int i = 0; i < board.count; ++i) {
    require(library.pieces[i] == board.pieces[i],
            "the library lists the pieces in the board's order");
    require(library.words[i] == board.words[i],
            "the library's word of every piece is the board's");
  }
}

}  // namespace

int32_t runWordsTarget(const uint8_t* data, size_t size) {
  // The board lives as long as the process: other targets share it.
  static BoardSession* const session = new BoardSession();
  Evaluator& model = session->model();
  StartSquares squares;
  size_t used = 0;
  if (!placement(data, size, squares, used)) return 0;
  model.setUp(squares, data[0] & 1 ? White : Black);
  static_cast<King*>(Board::kingOf[White])->castled = (data[0] >> 1) & 1;
  static_cast<King*>(Board::kingOf[Black])->castled = (data[0] >> 2) & 1;

  // A placement whose side not to move is in check is no game's position.
  const bool legal = !model.isAttacked(Board::kingOf[1 - Board::sideToMove]);
  const bool taken = boardPosition().has_value();
  require(taken == legal,
          "the library refuses exactly the positions whose side not to move "
          "is in check");
  if (!legal) return 0;

  int32_t positions = 0;
  compare(model);
  ++positions;
  for (size_t at = used; at < size && at - used < movesPerInput; ++at) {
    const std::vector<PerftMove> moves = perftDivide(model, 1);
    if (moves.empty()) break;
    Board::currentMove = moves[data[at] % moves.size()].move;
    require(model.makeIfLegal(), "a legal move can be made");
    compare(model);
    ++positions;
  }
  return positions;
}

void checkEngineReading(const std::string& path, const uint8_t* data,
                        size_t size) {
  WeightTable table;
  const WeightFileState state = readWeightFile(path, table);
  const std::optional<marrowdale::Weights> weights =
      marrowdale::Weights::fromBytes(
          std::string_view(reinterpret_cast<const char*>(data), size));
  require(weights.has_value() == state.whole(),
          "the library takes exactly the weight files the tool calls whole");
  if (!weights) return;
  const TableArrays arrays = tableArrays(table);
  std::vector<uint32_t> words;
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const auto tree =
          weights->tree(type, static_cast<marrowdale::Kind>(kind));
      require(tree.size() == arrays.treeSizes[type][kind],
              "the library's trees hold the loader's nodes");
      for (const marrowdale::Weights::Node& node : tree)
        words.insert(words.end(),
                     {node.pattern, node.childBits,
                      std::bit_cast<uint32_t>(node.weight), node.subtreeSize});
    }
  require(words == arrays.nodeWords, "the library's nodes are the loader's");
}
