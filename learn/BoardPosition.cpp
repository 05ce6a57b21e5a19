// The weight table and the board's position in the library's terms.
#include "learn/BoardPosition.h"

#include <bit>
#include <string>

#include "board/Piece.h"

TableArrays tableArrays(const WeightTable& table) {
  TableArrays arrays;
  for (int32_t type = 0; type < PositionTypeCount; ++type)
    for (int32_t kind = 0; kind < PieceKindCount; ++kind) {
      const PatternTree& tree = table.trees[type][kind];
      arrays.treeSizes[type][kind] = static_cast<uint32_t>(tree.size());
      for (const WeightNode& node : tree)
        arrays.nodeWords.insert(
            arrays.nodeWords.end(),
            {node.pattern, node.childBits, std::bit_cast<uint32_t>(node.weight),
             node.subtreeSize});
    }
  return arrays;
}

std::optional<marrowdale::Weights> libraryWeights(const WeightTable& table,
                                                  std::string* why) {
  const TableArrays arrays = tableArrays(table);
  return marrowdale::Weights::fromArrays(arrays.nodeWords, arrays.treeSizes,
                                         why);
}

std::string placementText(const marrowdale::Position& position) {
  static constexpr char letters[] = "pnbrqk";
  char board[64] = {};
  for (const marrowdale::Colour colour : {marrowdale::White, marrowdale::Black})
    for (const marrowdale::Piece& piece : position.pieces(colour))
      board[piece.square] = colour == marrowdale::White
                                ? static_cast<char>(letters[piece.kind] - 32)
                                : letters[piece.kind];
  std::string text;
  for (int32_t rank = 7; rank >= 0; --rank) {
    int32_t empty = 0;
    for (int32_t file = 0; file < 8; ++file) {
      const char letter = board[8 * rank + file];
      if (letter == 0) {
        ++empty;
        continue;
      }
      if (empty > 0) text += static_cast<char>('0' + empty);
      empty = 0;
      text += letter;
    }
    if (empty > 0) text += static_cast<char>('0' + empty);
    if (rank > 0) text += '/';
  }
  return text + (position.sideToMove() == marrowdale::White ? " w" : " b");
}

std::optional<marrowdale::Position> boardPosition(std::string* why) {
  std::vector<marrowdale::Piece> pieces;
  for (int32_t colour : {White, Black})
    forEachPiece(colour, [&](const Piece& piece) {
      pieces.push_back({static_cast<marrowdale::Kind>(piece.kind),
                        static_cast<marrowdale::Colour>(piece.colour),
                        static_cast<uint8_t>(piece.square)});
    });
  std::optional<marrowdale::Position> position =
      marrowdale::Position::fromPieces(
          pieces, static_cast<marrowdale::Colour>(Board::sideToMove), why);
  if (!position) return std::nullopt;
  for (int32_t colour : {White, Black})
    position->setCastled(
        static_cast<marrowdale::Colour>(colour),
        static_cast<const King*>(Board::kingOf[colour])->castled);
  return position;
}
