// Position types and configuration words, computed from sets of squares:
// every piece's reach is found once, and the marks a piece takes (who
// attacks and who defends it) are read from the reach of each colour and
// kind together.
#include <algorithm>
#include <cstdlib>

#include "Placement.h"
#include "SquareSets.h"
#include "marrowdale/Evaluation.h"

namespace marrowdale {

using namespace tables;

namespace {

// The material of both sides and their pieces per kind.
struct Material {
  int32_t value[2] = {};  // by colour
  model::KindCounts kinds[2];
};

int typeOf(const Material& material) {
  return model::positionTypeOf(material.value[White] + material.value[Black],
                               material.kinds[White], material.kinds[Black]);
}

// The files that hold a square of the set: bit f for file f.
uint32_t filesOf(SquareSet squares) {
  squares |= squares >> 32;
  squares |= squares >> 16;
  squares |= squares >> 8;
  return static_cast<uint32_t>(squares & 0xff);
}

// The squares a colour's pawns attack, diagonally ahead.
SquareSet pawnsReach(int colour, SquareSet pawns) {
  constexpr SquareSet fileA = 0x0101010101010101u;
  constexpr SquareSet fileH = fileA << 7;
  if (colour == White) return (pawns & ~fileA) << 7 | (pawns & ~fileH) << 9;
  return (pawns & ~fileA) >> 9 | (pawns & ~fileH) >> 7;
}

// The board as the words see it.
struct Scene {
  SquareSet occupied = 0;
  SquareSet pawns[2] = {};
  SquareSet blockedPawns = 0;  // pawns of either colour, something ahead
  // Per colour, the pawn structure bits 18 to 21 of a pawn on each file,
  // four bits a file (file f at bits 4f to 4f + 3).
  uint32_t pawnFileBits[2] = {};
  int king[2] = {};        // squares, by colour
  SquareSet zone[2] = {};  // the empty squares next to each king
  // By colour and kind, the squares that colour's pieces of that kind
  // reach: every piece standing there is marked by them.
  SquareSet reachedBy[2][KindCount] = {};
  bool pawnEnding = false;  // types 1 and 4: pawns run their race
};

// The kinds of a colour that reach a square, bit k for kind k: one test a
// kind, the same for every piece, rather than a loop over each kind's
// squares whose length no branch can foresee.
uint32_t kindsReaching(const SquareSet (&reachedBy)[KindCount], int square) {
  uint32_t kinds = 0;
  for (int kind = 0; kind < KindCount; ++kind)
    kinds |= uint32_t((reachedBy[kind] >> square) & 1) << kind;
  return kinds;
}

// Bits 3 to 8 for the enemy kinds that reach the square of a piece of the
// colour, bits 10 to 15 for the own kinds.
uint32_t marks(const Scene& scene, int colour, int square) {
  return kindsReaching(scene.reachedBy[colour], square) << 10 |
         kindsReaching(scene.reachedBy[1 - colour], square) << 3;
}

// Spreads the eight bits of a file mask four bits apart: bit f to bit 4f.
constexpr uint32_t spreadFiles(uint32_t files) {
  uint32_t spread = 0;
  for (int f = 0; f < 8; ++f)
    if (files & (1u << f)) spread |= 1u << (4 * f);
  return spread;
}
inline constexpr auto spreadTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t files = 0; files < 256; ++files)
    table[files] = spreadFiles(files);
  return table;
}();

// Bits 18 to 21 of a pawn of the colour on each file, from the files that
// hold the colour's pawns and the enemy's: no enemy pawn on the file, none
// on the files beside it, an own pawn on the file towards a, one on the
// file towards h.
uint32_t pawnStructure(uint32_t own, uint32_t enemy) {
  const uint32_t beside = (enemy << 1 | enemy >> 1) & 0xff;
  return spreadTable[~enemy & 0xff] | spreadTable[~beside & 0xff] << 1 |
         spreadTable[(own << 1) & 0xff] << 2 | spreadTable[own >> 1] << 3;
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

// Bit 2 when the square ahead is occupied, bit 17 (the pawn's own file
// holds a pawn of its colour: itself), bits 18 to 21, and the race.
uint32_t pawnBits(const Scene& scene, const Piece& pawn, bool toMove) {
  const int colour = pawn.colour, square = pawn.square;
  uint32_t bits =
      wordBit(17) | ((scene.pawnFileBits[colour] >> (4 * fileOf(square))) & 15)
                        << 18;
  if (scene.blockedPawns & squareSets[square]) bits |= wordBit(2);
  if (scene.pawnEnding)
    bits |= model::raceBits(colour, square, scene.king[colour],
                            scene.king[1 - colour], toMove);
  return bits;
}

// Shelter, room and castling, and how far apart the two kings stand.
uint32_t kingBits(const Scene& scene, const Piece& king, bool castled) {
  const SquareSet around = kingReach[king.square];
  const SquareSet empty = around & ~scene.occupied;
  uint32_t bits = castled ? model::castledBit : 0;
  const SquareSet shield = around & scene.pawns[king.colour];
  if ((shield & (shield - 1)) != 0) bits |= wordBit(20);  // two or more
  if ((empty & (empty - 1)) == 0) bits |= wordBit(2);
  return bits |
         model::kingDistanceBits(king.square, scene.king[1 - king.colour]);
}

// The material of pieces laid out as sets.
Material materialOf(const words::PieceSets& sets) {
  Material material;
  for (int colour = 0; colour < 2; ++colour)
    for (int kind = 0; kind < KindCount; ++kind) {
      const int count = countOf(sets[colour][kind]);
      material.kinds[colour].count[kind] = count;
      material.value[colour] += count * values[kind];
    }
  return material;
}

}  // namespace

namespace words {

int typeOf(const PieceSets& sets) {
  return marrowdale::typeOf(materialOf(sets));
}

void describeInto(const Placement& placement, Description& description) {
  const Colour mover = placement.mover;
  const Colour other = Colour(1 - mover);
  const auto& sets = placement.sets;
  const uint8_t* at = placement.at;
  const int count = description.count;

  Scene scene;
  const Material material = materialOf(sets);
  description.type = marrowdale::typeOf(material);
  scene.pawnEnding = model::isPawnEndingType(description.type);

  // Squares, kings, zones and pawns.
  for (int colour = 0; colour < 2; ++colour) {
    for (int kind = 0; kind < KindCount; ++kind)
      scene.occupied |= sets[colour][kind];
    scene.pawns[colour] = sets[colour][Pawn];
    scene.king[colour] = std::countr_zero(sets[colour][King]);
  }
  scene.blockedPawns = (scene.pawns[White] & scene.occupied >> 8) |
                       (scene.pawns[Black] & scene.occupied << 8);
  const uint32_t files[2] = {filesOf(scene.pawns[Black]),
                             filesOf(scene.pawns[White])};
  for (int colour = 0; colour < 2; ++colour) {
    scene.zone[colour] = kingReach[scene.king[colour]] & ~scene.occupied;
    scene.pawnFileBits[colour] =
        pawnStructure(files[colour], files[1 - colour]);
  }

  // Every piece's reach, and each colour's and kind's together.
  std::array<SquareSet, 2 * Position::maxPiecesPerSide> reach;
  for (int colour = 0; colour < 2; ++colour) {
    scene.reachedBy[colour][Pawn] = pawnsReach(colour, scene.pawns[colour]);
    scene.reachedBy[colour][King] = kingReach[scene.king[colour]];
    for (SquareSet s = sets[colour][Knight]; s != 0; s &= s - 1) {
      const int square = std::countr_zero(s);
      reach[at[square]] = knightReach[square];
      scene.reachedBy[colour][Knight] |= knightReach[square];
    }
    for (SquareSet s = sets[colour][Bishop]; s != 0; s &= s - 1) {
      const int square = std::countr_zero(s);
      reach[at[square]] = bishopReach(square, scene.occupied);
      scene.reachedBy[colour][Bishop] |= reach[at[square]];
    }
    for (SquareSet s = sets[colour][Rook]; s != 0; s &= s - 1) {
      const int square = std::countr_zero(s);
      reach[at[square]] = rookReach(square, scene.occupied);
      scene.reachedBy[colour][Rook] |= reach[at[square]];
    }
    for (SquareSet s = sets[colour][Queen]; s != 0; s &= s - 1) {
      const int square = std::countr_zero(s);
      reach[at[square]] = queenReach(square, scene.occupied);
      scene.reachedBy[colour][Queen] |= reach[at[square]];
    }
  }

  // The words: side and material, marks and square for every piece...
  const int32_t lead = material.value[mover] - material.value[other];
  const uint32_t moverBits = model::materialBits(lead);
  const uint32_t otherBits = model::materialBits(-lead) | model::notToMoveBit;
  const auto& moverSquares = squareBits[mover];
  const auto& otherSquares = squareBits[other];
  for (int i = 0; i < description.ownCount; ++i) {
    const Piece& piece = description.pieces[i];
    description.words[i] = moverBits | marks(scene, mover, piece.square) |
                           moverSquares[piece.kind][piece.square];
  }
  for (int i = description.ownCount; i < count; ++i) {
    const Piece& piece = description.pieces[i];
    description.words[i] = otherBits | marks(scene, other, piece.square) |
                           otherSquares[piece.kind][piece.square];
  }
  // ...then what each kind adds.
  for (int colour = 0; colour < 2; ++colour) {
    const bool toMove = colour == mover;
    for (SquareSet s = sets[colour][Pawn]; s != 0; s &= s - 1) {
      const int i = at[std::countr_zero(s)];
      description.words[i] |= pawnBits(scene, description.pieces[i], toMove);
    }
    for (const Kind kind : {Knight, Bishop})
      for (SquareSet s = sets[colour][kind]; s != 0; s &= s - 1) {
        const int i = at[std::countr_zero(s)];
        description.words[i] |= zoneBits(scene, colour, reach[i]);
      }
    for (SquareSet s = sets[colour][Rook]; s != 0; s &= s - 1) {
      const int i = at[std::countr_zero(s)];
      description.words[i] |= zoneBits(scene, colour, reach[i]) |
                              model::rookKingBits(description.pieces[i].square,
                                                  scene.king[1 - colour]);
    }
    for (SquareSet s = sets[colour][Queen]; s != 0; s &= s - 1) {
      const int i = at[std::countr_zero(s)];
      description.words[i] |= zoneBits(scene, colour, reach[i]) |
                              model::queenKingBits(description.pieces[i].square,
                                                   scene.king[1 - colour]);
    }
    const int i = at[scene.king[colour]];
    description.words[i] |=
        kingBits(scene, description.pieces[i], placement.castled[colour]);
  }
}

}  // namespace words

int positionType(const Position& position) {
  Material material;
  for (int colour = 0; colour < 2; ++colour)
    for (const Piece& piece : position.pieces(Colour(colour))) {
      material.value[colour] += values[piece.kind];
      material.kinds[colour].count[piece.kind] += 1;
    }
  return typeOf(material);
}

Description describe(const Position& position) {
  Description description;
  words::Placement placement;
  placement.mover = position.sideToMove();
  int count = 0;
  for (const Colour colour : {placement.mover, Colour(1 - placement.mover)}) {
    const std::span<const Piece> pieces = position.pieces(colour);
    std::copy(pieces.begin(), pieces.end(), description.pieces.data() + count);
    for (const Piece& piece : pieces) {
      placement.at[piece.square] = uint8_t(count++);
      placement.sets[colour][piece.kind] |= squareSets[piece.square];
    }
    if (colour == placement.mover) description.ownCount = count;
    placement.castled[colour] = position.hasCastled(colour);
  }
  description.count = count;
  words::describeInto(placement, description);
  return description;
}

}  // namespace marrowdale
