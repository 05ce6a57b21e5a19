// Legal moves, generated legal rather than tried: the pieces that check the
// king and those pinned against it are found first, so that every move
// written to the list keeps the king safe. Only an en-passant capture,
// which takes a piece from a square it does not move to, is tested by
// removing both pawns from the board.
#include <bit>

#include "RuleTables.h"
#include "marrowdale/GamePosition.h"

namespace marrowdale {

using namespace tables;
using namespace moves;

namespace {

constexpr SquareSet fileH = fileA << 7;
constexpr SquareSet rank1 = 0xffu, rank8 = rank1 << 56;
constexpr SquareSet rank3 = rank1 << 16, rank6 = rank1 << 40;

int lowest(SquareSet set) { return std::countr_zero(set); }

// Moves from one square to every square of a set.
void addAll(MoveList& list, int from, SquareSet targets) {
  for (; targets != 0; targets &= targets - 1)
    list.add(Move(from, lowest(targets)));
}

// A pawn's moves to one square: four promotions on the last rank (the
// queen alone when only captures and promotions are asked for).
template <bool QueenOnly>
void addPawnMove(MoveList& list, int from, int to, Move::Kind kind) {
  if (squareSets[to] & (rank1 | rank8)) {
    list.add(Move(from, to, Move::PromoteQueen));
    if constexpr (!QueenOnly) {
      list.add(Move(from, to, Move::PromoteKnight));
      list.add(Move(from, to, Move::PromoteRook));
      list.add(Move(from, to, Move::PromoteBishop));
    }
    return;
  }
  list.add(Move(from, to, kind));
}

// The pawn moves of a whole set whose targets lie `shift` squares ahead
// (a negative shift for black).
template <bool QueenOnly>
void addPawnMoves(MoveList& list, SquareSet targets, int shift,
                  Move::Kind kind) {
  for (; targets != 0; targets &= targets - 1) {
    const int to = lowest(targets);
    addPawnMove<QueenOnly>(list, to - shift, to, kind);
  }
}

SquareSet ahead(SquareSet set, Colour colour) {
  return colour == White ? set << 8 : set >> 8;
}

}  // namespace

uint64_t GamePosition::attackersTo(int square, uint64_t occupancy) const {
  const SquareSet diagonal = pieces[White][Bishop] | pieces[Black][Bishop] |
                             pieces[White][Queen] | pieces[Black][Queen];
  const SquareSet straight = pieces[White][Rook] | pieces[Black][Rook] |
                             pieces[White][Queen] | pieces[Black][Queen];
  return (pawnReach[White][square] & pieces[Black][Pawn]) |
         (pawnReach[Black][square] & pieces[White][Pawn]) |
         (knightReach[square] &
          (pieces[White][Knight] | pieces[Black][Knight])) |
         (kingReach[square] & (pieces[White][King] | pieces[Black][King])) |
         (bishopReach(square, occupancy) & diagonal) |
         (rookReach(square, occupancy) & straight);
}

bool GamePosition::attackedBy(Colour colour, int square,
                              uint64_t occupancy) const {
  const auto& own = pieces[colour];
  if ((pawnReach[1 - colour][square] & own[Pawn]) ||
      (knightReach[square] & own[Knight]) || (kingReach[square] & own[King]))
    return true;
  return (bishopReach(square, occupancy) & (own[Bishop] | own[Queen])) ||
         (rookReach(square, occupancy) & (own[Rook] | own[Queen]));
}

bool GamePosition::inCheck() const {
  return attackedBy(Colour(1 - side), kingSquare(side), occupied());
}

// With both pawns moved, no enemy piece may reach the king: this covers a
// pawn pinned along its diagonal, the two pawns that shielded the king
// along a rank, and a check that the capture does not end.
bool GamePosition::enPassantLegal(int from, int to) const {
  const Colour us = side, them = Colour(1 - side);
  const int taken = us == White ? to - 8 : to + 8;
  const SquareSet after =
      (occupied() ^ squareSets[from] ^ squareSets[taken]) | squareSets[to];
  const int king = kingSquare(us);
  const auto& enemy = pieces[them];
  return !((bishopReach(king, after) & (enemy[Bishop] | enemy[Queen])) ||
           (rookReach(king, after) & (enemy[Rook] | enemy[Queen])) ||
           (knightReach[king] & enemy[Knight]) ||
           (pawnReach[us][king] & enemy[Pawn] & ~squareSets[taken]));
}

// The king, to squares no enemy reaches once it has left its own.
template <bool CapturesOnly>
void GamePosition::addKingMoves(MoveList& list, int king, uint64_t own,
                                uint64_t enemies) const {
  const Colour them = Colour(1 - side);
  SquareSet kingTargets = kingReach[king] & ~own;
  if constexpr (CapturesOnly) kingTargets &= enemies;
  const SquareSet withoutKing = occupied() ^ squareSets[king];
  for (; kingTargets != 0; kingTargets &= kingTargets - 1) {
    const int to = lowest(kingTargets);
    if (!attackedBy(them, to, withoutKing)) list.add(Move(king, to));
  }
}

template <bool CapturesOnly>
void GamePosition::generate(MoveList& list) const {
  list.count = 0;
  const Colour us = side, them = Colour(1 - side);
  const SquareSet occupancy = occupied();
  const SquareSet own = colours[us], enemies = colours[them];
  const int king = kingSquare(us);
  const auto& ours = pieces[us];
  const auto& theirs = pieces[them];

  // Checks and pins.
  const SquareSet checkers = attackersTo(king, occupancy) & enemies;
  SquareSet pinned = 0;
  SquareSet snipers =
      (emptyBoardReach.rook[king] & (theirs[Rook] | theirs[Queen])) |
      (emptyBoardReach.bishop[king] & (theirs[Bishop] | theirs[Queen]));
  for (; snipers != 0; snipers &= snipers - 1) {
    const SquareSet blockers = between[king][lowest(snipers)] & occupancy;
    if (blockers != 0 && (blockers & (blockers - 1)) == 0)
      pinned |= blockers & own;
  }

  // In double check the king alone moves.
  if (checkers & (checkers - 1)) {
    addKingMoves<CapturesOnly>(list, king, own, enemies);
    return;
  }

  // Where the other pieces may go: anywhere but onto their own, or, in
  // check, onto the checker or between it and the king.
  SquareSet targets =
      checkers ? between[king][lowest(checkers)] | checkers : ~own;
  const SquareSet pieceTargets = CapturesOnly ? targets & enemies : targets;

  // Knights (a pinned knight never moves), bishops, rooks and queens.
  for (SquareSet s = ours[Knight] & ~pinned; s != 0; s &= s - 1) {
    const int from = lowest(s);
    addAll(list, from, knightReach[from] & pieceTargets);
  }
  auto addSliders = [&](SquareSet set, auto reachOf) {
    for (; set != 0; set &= set - 1) {
      const int from = lowest(set);
      SquareSet reach = reachOf(from, occupancy) & pieceTargets;
      if (pinned & squareSets[from]) reach &= line[king][from];
      addAll(list, from, reach);
    }
  };
  addSliders(ours[Bishop],
             [](int from, SquareSet o) { return bishopReach(from, o); });
  addSliders(ours[Rook],
             [](int from, SquareSet o) { return rookReach(from, o); });
  addSliders(ours[Queen],
             [](int from, SquareSet o) { return queenReach(from, o); });

  // Pawns: free ones a set at a time, pinned ones along their pin only.
  const int forward = us == White ? 8 : -8;
  const SquareSet empty = ~occupancy;
  const SquareSet lastRank = us == White ? rank8 : rank1;
  auto addPawns = [&](SquareSet pawns, SquareSet allowed) {
    const SquareSet single = ahead(pawns, us) & empty;
    const SquareSet twice =
        ahead(single & (us == White ? rank3 : rank6), us) & empty;
    SquareSet pushes = single & allowed;
    if constexpr (CapturesOnly) pushes &= lastRank;
    addPawnMoves<CapturesOnly>(list, pushes, forward, Move::Normal);
    if constexpr (!CapturesOnly)
      addPawnMoves<false>(list, twice & allowed, 2 * forward, Move::DoubleStep);
    const SquareSet notA = pawns & ~fileA, notH = pawns & ~fileH;
    const SquareSet towardsA = us == White ? notA << 7 : notA >> 9;
    const SquareSet towardsH = us == White ? notH << 9 : notH >> 7;
    addPawnMoves<CapturesOnly>(list, towardsA & enemies & allowed, forward - 1,
                               Move::Normal);
    addPawnMoves<CapturesOnly>(list, towardsH & enemies & allowed, forward + 1,
                               Move::Normal);
  };
  addPawns(ours[Pawn] & ~pinned, targets);
  for (SquareSet s = ours[Pawn] & pinned; s != 0; s &= s - 1)
    addPawns(squareSets[lowest(s)], targets & line[king][lowest(s)]);

  // En passant.
  if (enPassant >= 0)
    for (SquareSet s = pawnReach[them][enPassant] & ours[Pawn]; s != 0;
         s &= s - 1)
      if (enPassantLegal(lowest(s), enPassant))
        list.add(Move(lowest(s), enPassant, Move::EnPassant));

  // The king last: a search that finds the moves alike tries the others
  // first.
  addKingMoves<CapturesOnly>(list, king, own, enemies);

  // Castling: out of check, over empty squares no enemy reaches.
  if constexpr (!CapturesOnly) {
    if (checkers) return;
    for (const Castling& castling : castlings[us]) {
      if (!(rights & castling.right) || (occupancy & castling.empty)) continue;
      bool safe = true;
      for (SquareSet s = castling.crossed; s != 0 && safe; s &= s - 1)
        safe = !attackedBy(them, lowest(s), occupancy);
      if (safe)
        list.add(Move(castling.kingFrom, castling.kingTo, Move::Castling));
    }
  }
}

void GamePosition::legalMoves(MoveList& list) const { generate<false>(list); }
void GamePosition::legalCaptures(MoveList& list) const { generate<true>(list); }

bool GamePosition::isLegal(Move move) const {
  MoveList list;
  legalMoves(list);
  return list.contains(move);
}

uint64_t GamePosition::perft(int depth) {
  if (depth <= 0) return 1;
  MoveList list;
  legalMoves(list);
  if (depth == 1) return uint64_t(list.size());
  uint64_t nodes = 0;
  for (const Move move : list) {
    make(move);
    nodes += perft(depth - 1);
    unmake();
  }
  return nodes;
}

}  // namespace marrowdale
