// Position types and configuration words, computed from sets of squares:
// every piece's reach is found once, and the marks a piece takes (who
// attacks and who defends it) are read from the reach of each colour and
// kind together.
#include <cstdlib>

#include "Tables.h"
#include "marrowdale/Evaluation.h"

namespace marrowdale {

using namespace tables;

namespace {

// What the words of a position are made from, gathered once.
struct Material {
  int32_t value[2] = {};             // by colour
  int32_t count[2][KindCount] = {};  // by colour and kind
};

Material materialOf(const Position& position) {
  Material material;
  for (int colour = 0; colour < 2; ++colour)
    for (const Piece& piece : position.pieces(Colour(colour))) {
      material.value[colour] += values[piece.kind];
      material.count[colour][piece.kind] += 1;
    }
  return material;
}

// The type of the material: the small endings that one total may stand
// for (only the test of the matching total is made), kings and pawns,
// bishop and knight, then bands of 10000.
int typeOf(const Material& material) {
  const int32_t total = material.value[White] + material.value[Black];
  auto eitherHas = [&](Kind kind, int count) {
    return material.count[White][kind] == count ||
           material.count[Black][kind] == count;
  };
  switch (total) {
    case 5000:
      if (eitherHas(Rook, 1)) return 0;
      break;
    case 1000:
      if (eitherHas(Pawn, 1)) return 1;
      break;
    case 9000:
      if (eitherHas(Queen, 1)) return 2;
      break;
    case 6000:
      if (eitherHas(Bishop, 2)) return 3;
      break;
  }
  const int pawns = material.count[White][Pawn] + material.count[Black][Pawn];
  if (total == 1000 * pawns && pawns > 1) return 4;
  if (total == 6000) {
    for (int colour = 0; colour < 2; ++colour)
      if (material.count[colour][Bishop] == 1 &&
          material.count[colour][Knight] == 1)
        return 5;
    return 6;
  }
  return std::min(13, 6 + total / 10000);
}

// The squares a piece reaches: where its marks go, and the empty squares
// it can move to.
SquareSet reachOf(const Piece& piece, SquareSet occupied) {
  switch (piece.kind) {
    case Pawn:
      return pawnReach[piece.colour][piece.square];
    case Knight:
      return knightReach[piece.square];
    case Bishop:
      return bishopReach(piece.square, occupied);
    case Rook:
      return rookReach(piece.square, occupied);
    case Queen:
      return queenReach(piece.square, occupied);
    default:
      return kingReach[piece.square];
  }
}

// The board as the words see it.
struct Scene {
  SquareSet occupied = 0;
  SquareSet pawns[2] = {};
  uint32_t pawnFiles[2] = {};  // bit f: the colour has a pawn on file f
  int king[2] = {};            // squares, by colour
  SquareSet zone[2] = {};      // the empty squares next to each king
  // By colour and kind, the squares that colour's pieces of that kind
  // reach: every piece standing there is marked by them.
  SquareSet reachedBy[2][KindCount] = {};
  bool pawnEnding = false;  // types 1 and 4: pawns run their race
};

// Bits 3 to 8 for the enemy kinds that reach the square, bits 10 to 15
// for the own kinds.
uint32_t marksOn(const Scene& scene, int colour, int square) {
  uint32_t marks = 0;
  for (int kind = 0; kind < KindCount; ++kind) {
    marks |= uint32_t((scene.reachedBy[1 - colour][kind] >> square) & 1)
             << (3 + kind);
    marks |= uint32_t((scene.reachedBy[colour][kind] >> square) & 1)
             << (10 + kind);
  }
  return marks;
}

// Bits 20, 24 and 25 of knights, bishops, rooks and queens: an empty
// square of the own king's zone reached; one, or more than one, of the
// enemy king's.
uint32_t zoneBits(const Scene& scene, int colour, SquareSet reach) {
  const SquareSet empty = reach & ~scene.occupied;
  const SquareSet enemy = empty & scene.zone[1 - colour];
  const bool several = (enemy & (enemy - 1)) != 0;
  return ((empty & scene.zone[colour]) ? wordBit(20) : 0) |
         (enemy != 0 && !several ? wordBit(24) : 0) |
         (several ? wordBit(25) : 0);
}

// Moves a king needs to reach the pawn's promotion square.
int promotionReach(int colour, int pawn, int king) {
  const int ranks = 7 - ownRank(colour, rankOf(king));
  return std::max(distance(fileOf(pawn), fileOf(king)), ranks);
}

// Bits 6, 7, 13 and 14 of a pawn in a kings-and-pawns ending: the race
// of the two kings to its promotion square. The enemy king moves first
// when the pawn's side is not to move.
uint32_t raceBits(const Scene& scene, int colour, int square, bool toMove) {
  const int enemyKing = scene.king[1 - colour];
  const int ownKing = scene.king[colour];
  const int rank = ownRank(colour, rankOf(square));
  const int enemy =
      promotionReach(colour, square, enemyKing) - (toMove ? 0 : 1);
  const int own = promotionReach(colour, square, ownKing);
  const int moves = movesToPromote(colour, rankOf(square));
  uint32_t bits = 0;
  if (enemy > moves) bits |= wordBit(6);
  if (ownRank(colour, rankOf(enemyKing)) > rank) bits |= wordBit(13);
  if (enemy < moves && enemy < own) bits |= wordBit(7);
  if (ownRank(colour, rankOf(ownKing)) < rank) bits |= wordBit(14);
  return bits;
}

uint32_t pawnBits(const Scene& scene, const Piece& pawn, bool toMove) {
  const int colour = pawn.colour, square = pawn.square, file = fileOf(square);
  const int ahead = colour == White ? square + 8 : square - 8;
  const uint32_t own = scene.pawnFiles[colour];
  const uint32_t enemy = scene.pawnFiles[1 - colour];
  const uint32_t enemyBeside = (enemy << 1) | (enemy >> 1);
  uint32_t bits = (scene.occupied & setOf(ahead)) ? wordBit(2) : 0;
  bits |= ((own >> file) & 1) << 17;
  bits |= (~(enemy >> file) & 1) << 18;
  bits |= (~(enemyBeside >> file) & 1) << 19;
  bits |= (((own << 1) >> file) & 1) << 20;  // the file towards a
  bits |= ((own >> (file + 1)) & 1) << 21;   // the file towards h
  if (scene.pawnEnding) bits |= raceBits(scene, colour, square, toMove);
  return bits;
}

uint32_t rookBits(const Scene& scene, const Piece& rook) {
  const int enemyKing = scene.king[1 - rook.colour];
  uint32_t bits = 0;
  if (distance(fileOf(enemyKing), fileOf(rook.square)) <= 2)
    bits |= wordBit(21);
  if (distance(rankOf(enemyKing), rankOf(rook.square)) <= 2)
    bits |= wordBit(22);
  return bits;
}

// Bit 21, 22 or 23 by the distance in king moves to the enemy king: at
// most 2, 3 or 4, 5 or 6; none at 7.
uint32_t queenBits(const Scene& scene, const Piece& queen) {
  const int enemyKing = scene.king[1 - queen.colour];
  const int moves = std::max(distance(fileOf(enemyKing), fileOf(queen.square)),
                             distance(rankOf(enemyKing), rankOf(queen.square)));
  constexpr uint32_t byMoves[8] = {
      wordBit(21), wordBit(21), wordBit(21), wordBit(22),
      wordBit(22), wordBit(23), wordBit(23), 0};
  return byMoves[moves];
}

// Shelter, room and castling, and how far apart the two kings stand:
// their rank distance (0..3) gives bit 8, 15, 21 or 22, their file
// distance bit 23, 24, 25 or 26.
uint32_t kingBits(const Scene& scene, const Piece& king, bool castled) {
  const SquareSet around = kingReach[king.square];
  const SquareSet empty = around & ~scene.occupied;
  uint32_t bits = castled ? wordBit(27) : 0;
  if (std::popcount(around & scene.pawns[king.colour]) >= 2)
    bits |= wordBit(20);
  if ((empty & (empty - 1)) == 0) bits |= wordBit(2);
  const int other = scene.king[1 - king.colour];
  constexpr uint32_t byRanks[4] = {wordBit(8), wordBit(15), wordBit(21),
                                   wordBit(22)};
  constexpr uint32_t byFiles[4] = {wordBit(23), wordBit(24), wordBit(25),
                                   wordBit(26)};
  const int ranks = distance(rankOf(other), rankOf(king.square));
  const int files = distance(fileOf(other), fileOf(king.square));
  if (ranks < 4) bits |= byRanks[ranks];
  if (files < 4) bits |= byFiles[files];
  return bits;
}

// Bit 0 when a side is more than 500 ahead, bit 1 when more than 500
// behind.
uint32_t materialBits(int32_t lead) {
  return (lead > 500 ? wordBit(0) : 0) | (lead < -500 ? wordBit(1) : 0);
}

}  // namespace

int positionType(const Position& position) {
  return typeOf(materialOf(position));
}

Description describe(const Position& position) {
  Description description;
  const Material material = materialOf(position);
  description.type = typeOf(material);
  const Colour mover = position.sideToMove();
  const Colour other = Colour(1 - mover);

  // The pieces in order, and where they stand.
  Scene scene;
  scene.pawnEnding = description.type == 1 || description.type == 4;
  int count = 0;
  for (const Colour colour : {mover, other}) {
    for (const Piece& piece : position.pieces(colour)) {
      description.pieces[count++] = piece;
      scene.occupied |= setOf(piece.square);
      if (piece.kind == Pawn) {
        scene.pawns[colour] |= setOf(piece.square);
        scene.pawnFiles[colour] |= 1u << fileOf(piece.square);
      }
    }
    scene.king[colour] = position.pieces(colour)[0].square;
    if (colour == mover) description.ownCount = count;
  }
  description.count = count;
  for (int colour = 0; colour < 2; ++colour)
    scene.zone[colour] = kingReach[scene.king[colour]] & ~scene.occupied;

  // Every piece's reach, by colour and kind.
  std::array<SquareSet, 2 * Position::maxPiecesPerSide> reach;
  for (int i = 0; i < count; ++i) {
    const Piece& piece = description.pieces[i];
    reach[i] = reachOf(piece, scene.occupied);
    scene.reachedBy[piece.colour][piece.kind] |= reach[i];
  }

  // The words: side and material, marks, square, then the kind's own.
  const int32_t lead = material.value[mover] - material.value[other];
  const uint32_t sideBits[2] = {materialBits(lead),
                                materialBits(-lead) | wordBit(16)};
  for (int i = 0; i < count; ++i) {
    const Piece& piece = description.pieces[i];
    const bool toMove = i < description.ownCount;
    uint32_t word = sideBits[toMove ? 0 : 1] |
                    marksOn(scene, piece.colour, piece.square) |
                    squareBits[piece.colour][piece.kind][piece.square];
    switch (piece.kind) {
      case Pawn:
        word |= pawnBits(scene, piece, toMove);
        break;
      case Knight:
      case Bishop:
        word |= zoneBits(scene, piece.colour, reach[i]);
        break;
      case Rook:
        word |=
            zoneBits(scene, piece.colour, reach[i]) | rookBits(scene, piece);
        break;
      case Queen:
        word |=
            zoneBits(scene, piece.colour, reach[i]) | queenBits(scene, piece);
        break;
      case King:
        word |= kingBits(scene, piece, position.hasCastled(piece.colour));
        break;
    }
    description.words[i] = word;
  }
  return description;
}

}  // namespace marrowdale
