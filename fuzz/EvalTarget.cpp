// The check run on every eval fuzz input: the bytes are a FEN as a user
// would type it after `marrowdale eval FILE`. A refused FEN must give one
// error line; an accepted one must be placed exactly as written, described
// by words the bit names allow, and summed exactly as a plain scan over
// every node would sum it.
#include <bit>
#include <string>

#include "engine/ModelDefinitions.h"
#include "eval/BitNames.h"
#include "fuzz/FuzzTargets.h"
#include "learn/BoardPosition.h"
#include "tool/Pictures.h"
#include "tool/PositionTrace.h"
#include "tool/Tool.h"

// A table with nodes in every tree: per bit a root, and under it its pairs
// with the next two bits, each with a weight of its own, so that every
// word reaches some nodes and skips others.
static WeightTable evalTable() {
  WeightTable table;
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind)
      for (int32_t bit = 0; bit < 32; ++bit) {
        PatternTree& tree = table.trees[type][kind];
        const uint32_t root = 1u << bit;
        const int32_t children = bit < 30 ? 2 : 31 - bit;
        WeightNode node;
        node.pattern = root;
        node.weight = static_cast<float>(bit - 16 + type) / (kind + 1);
        node.subtreeSize = static_cast<uint32_t>(1 + children);
        for (int32_t c = 1; c <= children; ++c) node.childBits |= root << c;
        tree.push_back(node);
        for (int32_t c = 1; c <= children; ++c) {
          WeightNode child;
          child.pattern = root | root << c;
          child.weight = 0.25f * static_cast<float>(c + kind - bit % 3);
          child.subtreeSize = 1;
          tree.push_back(child);
        }
      }
  return table;
}

// The FEN's placement as 64 letters, a8 first ('.' for an empty square).
static std::string expandedPlacement(const std::string& fen) {
  std::string squares;
  for (char c : fen.substr(0, fen.find(' '))) {
    if (c >= '1' && c <= '8') squares.append(static_cast<size_t>(c - '0'), '.');
    if (c != '/' && (c < '1' || c > '8')) squares.push_back(c);
  }
  return squares;
}

// The sum a plain scan over every node gives, in array order.
static double scannedSum(const PatternTree& tree, uint32_t word) {
  double sum = 0.0;
  for (const WeightNode& node : tree)
    if ((node.pattern & word) == node.pattern) sum += node.weight;
  return sum;
}

static void checkPiece(const PositionTrace& trace, const PieceTrace& piece,
                       const WeightTable& table, const std::string& squares) {
  static constexpr char letters[] = "pnbrqk";
  char letter = letters[piece.kind];
  if (piece.colour == White) letter = static_cast<char>(letter - 'a' + 'A');
  const int32_t square = piece.square;
  require(squares[8 * (7 - (square >> 3)) + (square & 7)] == letter,
          "every piece stands where the FEN puts it");
  require(piece.word != 0, "no word is 0");
  require(((piece.word >> 16) & 1u) == (piece.own ? 0u : 1u),
          "bit 16 is set exactly for the side not to move");
  const uint32_t squareBits =
      marrowdale::model::squareBitsOf(piece.kind, piece.colour, square);
  require((piece.word & squareBits) == squareBits,
          "every word holds its square's bits");
  for (int32_t bit = 0; bit < WordBitCount; ++bit)
    require(!((piece.word >> bit) & 1u) || bitName(piece.kind, bit).used,
            "no word holds a bit named unused");
  const double scanned =
      scannedSum(table.trees[trace.type][piece.kind], piece.word);
  require(
      std::bit_cast<uint64_t>(scanned) == std::bit_cast<uint64_t>(piece.sum),
      "the tree walk sums exactly the nodes a plain scan finds");
}

int32_t runEvalTarget(const uint8_t* data, size_t size) {
  static const WeightTable table = evalTable();
  static const marrowdale::Weights weights = libraryWeights(table).value();
  const std::string fen(reinterpret_cast<const char*>(data), size);
  PositionTrace trace;
  try {
    trace = tracePosition(weights, fen);
  } catch (const ToolError& error) {
    const std::string message = error.what();
    require(!message.empty() && message.find('\n') == std::string::npos,
            "a refused FEN gives one error line");
    return 0;
  }

  // The placement and the words.
  const std::string squares = expandedPlacement(trace.fen);
  require(squares.size() == 64, "an accepted placement has 64 squares");
  size_t pieces = 0;
  for (char c : squares) pieces += c != '.';
  require(trace.pieces.size() == pieces, "every piece is traced once");
  double total = 0.0;
  for (const PieceTrace& piece : trace.pieces) {
    checkPiece(trace, piece, table, squares);
    total += piece.contribution();
  }
  require(trace.pieces.front().kind == KingKind && trace.pieces.front().own,
          "the side to move's king comes first");
  require(
      std::bit_cast<uint64_t>(total) == std::bit_cast<uint64_t>(trace.total),
      "V adds every piece's contribution in order");
  require(positionPicture(trace).rfind("<?xml", 0) == 0,
          "the picture is drawn");
  return static_cast<int32_t>(pieces);
}
