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
