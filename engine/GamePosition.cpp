// Game positions: set-up from FEN text and back, making and unmaking
// moves, the key, repetitions and dead positions, and the evaluator's view
// of the position.
#include "marrowdale/GamePosition.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "Placement.h"
#include "RuleTables.h"

namespace marrowdale {

using namespace tables;
using namespace moves;

namespace {

// Keeps a game position in several redundant forms at once: piece sets per colour and kind, a cell
// code per square, numbered slots per side, and an incremental key. `put` and `remove` change all
// of them together, and set-up, making and unmaking go through these two. `make` and `makeNull`
// each push a record onto `history`, which `unmake` and `unmakeNull` pop in reverse order and the
// repetition tests read for earlier keys. Slot numbers survive moves and promotions, so the
// evaluator's view lists the pieces in their set-up order however far play has gone.
bool refuse(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
  return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated field of the text from `at`; empty at the end.
std::string_view nextField(std::string_view text, size_t& at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  const size_t start = at;
  while (at < text.size() && !isBlank(text[at])) ++at;
  return text.substr(start, at - start);
}

}  // namespace

bool MoveList::contains(Move move) const {
  return std::find(begin(), end(), move) != end();
}

// --- Set-up -----------------------------------------------------------------

GamePosition GamePosition::start() { return *fromFen(startFen); }

// Reads the text in two stages, because the castling and en-passant checks look at pieces already
// on the board. The key is computed last, once the rights, the en-passant square and the side are
// settled. On failure the half-built game is dropped and nullopt returned.
std::optional<GamePosition> GamePosition::fromFen(std::string_view fen,
                                                  std::string* why) {
  size_t at = 0;
  const std::string_view placement = nextField(fen, at);
  const std::string_view sideField = nextField(fen, at);
  GamePosition game;
  std::string pieceText(placement);
  // Only the first two fields go to the evaluator's reader; the rest, from `at` on, is left to
  // `readFenFields`.
  pieceText += ' ';
  pieceText += sideField;
  if (!game.arrangeFromFen(pieceText, why)) return std::nullopt;
  if (!game.readFenFields(fen.substr(at), why)) return std::nullopt;
  game.computeKey();
  return game;
}

// The pieces and the side to move, each side's pieces given the places
// the evaluator's reading of the FEN gives them: the learner's set-up
// order.
bool GamePosition::arrangeFromFen(std::string_view placement,
                                  std::string* why) {
  // Slots, cells and ordinals are reset here but the piece sets are not. `put` only adds bits to
  // those, so this must run on a fresh game, as in `fromFen`.
  std::string reason;
  const std::optional<Position> position =
      Position::fromFen(placement, &reason);
  if (!position) return refuse(why, reason);
  cells.fill(NoPiece);
  ordinals.fill(0);
  for (auto& colourSlots : slots) colourSlots.fill(NoSlot);
  side = position->sideToMove();
  for (const Colour colour : {White, Black}) {
    const std::span<const Piece> list = position->pieces(colour);
    // The count stays fixed for the whole game. A capture leaves NoSlot in the piece's slot
    // instead of closing the gap, so loops over slots must skip such entries.
    slotCounts[colour] = uint8_t(list.size());
    for (size_t i = 0; i < list.size(); ++i)
      put(uint8_t(colour * 6 + list[i].kind), list[i].square, uint8_t(i));
  }
  return true;
}

// Castling rights, en-passant square, halfmove clock and move number.
bool GamePosition::readFenFields(std::string_view fields, std::string* why) {
  size_t at = 0;
  const std::string_view castling = nextField(fields, at);
  const std::string_view square = nextField(fields, at);
  const std::string_view clock = nextField(fields, at);
  const std::string_view number = nextField(fields, at);
  if (!nextField(fields, at).empty())
    return refuse(why, "text after the move number");

  // Rights: a right needs its king and rook on their start squares.
  rights = 0;
  if (!castling.empty() && castling != "-") {
    for (const char c : castling) {
      const size_t which = std::string_view("KQkq").find(c);
      if (which == std::string_view::npos)
        return refuse(why, "the castling rights are not - or of KQkq");
      // The letter's place in KQkq gives its bit, colour and side of the board: k is at 2, so its
      // bit is 4, its colour Black and its `castlings` entry 0. A repeated letter sets the same
      // bit again.
      const uint8_t right = uint8_t(1u << which);
      const Colour colour = which < 2 ? White : Black;
      const Castling& move = castlings[colour][which % 2];
      if (cells[move.kingFrom] == colour * 6 + King &&
          cells[move.rookFrom] == colour * 6 + Rook)
        rights |= right;
    }
  }

  // En passant: only where a pawn of the side to move could take.
  enPassant = -1;
  if (!square.empty() && square != "-") {
    if (square.size() != 2 || square[0] < 'a' || square[0] > 'h' ||
        square[1] < '1' || square[1] > '8')
      return refuse(why, "the en-passant square is not - or a square");
    // For White to move and e6, the target is 5 * 8 + 4 = 44, the pawn that has just passed stands
    // on 36 (e5) and it came from 52 (e7).
    const int target = (square[1] - '1') * 8 + (square[0] - 'a');
    const Colour mover = side, other = Colour(1 - side);
    const int passed = mover == White ? target - 8 : target + 8;
    const int origin = mover == White ? target + 8 : target - 8;
    // Tested first in the condition below, since for a target on an outer rank `passed` or
    // `origin` could lie off the board and must not index `cells`.
    const bool onRank = rankOf(target) == (mover == White ? 5 : 2);
    if (onRank && cells[target] == NoPiece && cells[origin] == NoPiece &&
        cells[passed] == other * 6 + Pawn &&
        (pawnReach[other][target] & pieces[mover][Pawn]) != 0)
      enPassant = int8_t(target);
  }

  // Counters.
  auto readNumber = [&](std::string_view text, int low, int& value,
                        const char* what) {
    // An absent field keeps the default assigned before the call.
    if (text.empty()) return true;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking `end` refuses text with a number only at its front, such as 12x.
    if (error != std::errc() || end != text.data() + text.size() ||
        value < low || value > 100000)
      return refuse(why, std::string(what) + " is not a number from " +
                             std::to_string(low) + " to 100000");
    return true;
  };
  halfmoves = 0;
  fullmoves = 1;
  return readNumber(clock, 0, halfmoves, "the halfmove clock") &&
         readNumber(number, 1, fullmoves, "the move number");
}

// Builds from nothing the same key that `put`, `remove` and `make` maintain step by step, so any
// new term has to be added in both places. The halfmove clock and move number stay out of it;
// otherwise no position would ever match an earlier one.
void GamePosition::computeKey() {
  zobristKey = 0;
  for (int square = 0; square < 64; ++square)
    if (cells[square] != NoPiece)
      zobristKey ^= zobrist.piece[cells[square]][square];
  zobristKey ^= zobrist.castling[rights];
  if (enPassant >= 0) zobristKey ^= zobrist.enPassant[fileOf(enPassant)];
  if (side == Black) zobristKey ^= zobrist.blackToMove;
}

std::string GamePosition::fen() const {
  std::array<Piece, 64> placed;
  size_t count = 0;
  for (int square = 0; square < 64; ++square)
    if (cells[square] != NoPiece)
      placed[count++] = Piece{Kind(cells[square] % 6),
                              Colour(cells[square] / 6), uint8_t(square)};
  std::string text = placementField(std::span(placed.data(), count));
  text += side == White ? " w " : " b ";
  if (rights == 0) text += '-';
  for (int bit = 0; bit < 4; ++bit)
    if (rights & (1 << bit)) text += "KQkq"[bit];
  text += ' ';
  if (enPassant < 0) {
    text += '-';
  } else {
    text += char('a' + fileOf(enPassant));
    text += char('1' + rankOf(enPassant));
  }
  return text + ' ' + std::to_string(halfmoves) + ' ' +
         std::to_string(fullmoves);
}

// --- The board --------------------------------------------------------------

std::optional<Piece> GamePosition::pieceOn(int square) const {
  if (square < 0 || square > 63 || cells[square] == NoPiece)
    return std::nullopt;
  const uint8_t code = cells[square];
  return Piece{Kind(code % 6), Colour(code / 6), uint8_t(square)};
}

// Counts the zero bits below the king's: a king on e1 is bit 4 and gives 4. A side without a king
// would give 64, which is no square.
int GamePosition::kingSquare(Colour colour) const {
  return std::countr_zero(pieces[colour][King]);
}

// Must be asked before the move is made, while the captured piece is still on the board. In an
// en-passant capture the target square is empty, so that case is answered from the move's kind.
std::optional<Kind> GamePosition::capturedKind(Move move) const {
  if (move.kind() == Move::EnPassant) return Pawn;
  const uint8_t code = cells[move.to()];
  if (code == NoPiece) return std::nullopt;
  return Kind(code % 6);
}

bool GamePosition::isCapture(Move move) const {
  return move.kind() == Move::EnPassant || cells[move.to()] != NoPiece;
}

// --- Making and unmaking ----------------------------------------------------

void GamePosition::put(uint8_t code, int square, uint8_t ordinal) {
  const Colour colour = Colour(code / 6);
  pieces[colour][code % 6] |= squareSets[square];
  colours[colour] |= squareSets[square];
  cells[square] = code;
  ordinals[square] = ordinal;
  slots[colour][ordinal] = uint8_t(square);
  zobristKey ^= zobrist.piece[code][square];
}

// The square must hold a piece. Its ordinal is left behind in `ordinals`, which has meaning only
// where `cells` shows a piece.
void GamePosition::remove(int square) {
  const uint8_t code = cells[square];
  const Colour colour = Colour(code / 6);
  pieces[colour][code % 6] &= ~squareSets[square];
  colours[colour] &= ~squareSets[square];
  cells[square] = NoPiece;
  slots[colour][ordinals[square]] = NoSlot;
  zobristKey ^= zobrist.piece[code][square];
}

void GamePosition::moveOn(int from, int to) {
  const uint8_t code = cells[from];
  // Read before `remove`, so that the piece keeps its slot on the new square.
  const uint8_t ordinal = ordinals[from];
  remove(from);
  put(code, to, ordinal);
}

// After a double step: the square passed over, where the other side's
// pawns may take on the next move only.
void GamePosition::setEnPassantAfter(int from, int to) {
  // The midpoint of the step: from e2 to e4, (12 + 28) / 2 = 20, which is e3.
  const int passed = (from + to) / 2;
  const Colour mover = side;  // still the side that moved
  // The squares a pawn of the mover would attack from `passed` are just those from which an enemy
  // pawn attacks `passed`. Recording the square only then keeps positions that differ merely in an
  // unusable en-passant square on one key, matching the rule in `readFenFields`.
  if (pawnReach[mover][passed] & pieces[1 - mover][Pawn]) {
    enPassant = int8_t(passed);
    zobristKey ^= zobrist.enPassant[fileOf(passed)];
  }
}

// What a move or a passed turn changes, kept before it does.
GamePosition::Undo& GamePosition::pushUndo(Move move) {
  // The captured piece is not known yet, so `make` fills it in through the returned reference,
  // which holds only until the next push. The key saved is that of the position before the move,
  // which the repetition tests depend on.
  history.push_back(Undo{move,
                         NoPiece,
                         0,
                         rights,
                         enPassant,
                         halfmoves,
                         {castled[0], castled[1]},
                         zobristKey});
  return history.back();
}

// Does not check the move, which must suit the position. The key is updated by XOR, so each old
// term is taken out by applying it a second time before the new one goes in.
void GamePosition::make(Move move) {
  const Colour us = side;
  const int from = move.from(), to = move.to();
  Undo& undo = pushUndo(move);
  if (enPassant >= 0) zobristKey ^= zobrist.enPassant[fileOf(enPassant)];
  enPassant = -1;
  ++halfmoves;
  // Read while the pawn is still on `from`; this also covers promotions and en-passant captures.
  // Captures by other pieces reset the clock further down.
  if (cells[from] % 6 == Pawn) halfmoves = 0;

  switch (move.kind()) {
    case Move::Castling: {
      // Entry 1 is the castling towards file a, the same index the letters Q and q get in
      // `readFenFields`.
      const Castling& castling = castlings[us][to < from ? 1 : 0];
      moveOn(from, to);
      moveOn(castling.rookFrom, castling.rookTo);
      castled[us] = true;
      break;
    }
    case Move::EnPassant: {
      // The captured pawn stands beside the origin square, not on the target: White taking on 44
      // (e6) removes the pawn on 36 (e5).
      const int taken = us == White ? to - 8 : to + 8;
      undo.captured = cells[taken];
      undo.capturedOrdinal = ordinals[taken];
      remove(taken);
      moveOn(from, to);
      break;
    }
    default: {
      if (cells[to] != NoPiece) {
        // Saved before `remove` and `moveOn` overwrite the cell and its ordinal.
        undo.captured = cells[to];
        undo.capturedOrdinal = ordinals[to];
        remove(to);
        halfmoves = 0;
      }
      moveOn(from, to);
      if (move.isPromotion()) {
        // The new piece takes the pawn's place in the list.
        const uint8_t ordinal = ordinals[to];
        remove(to);
        put(uint8_t(us * 6 + move.promotion()), to, ordinal);
      } else if (move.kind() == Move::DoubleStep) {
        setEnPassantAfter(from, to);
      }
    }
  }

  zobristKey ^= zobrist.castling[rights];
  // Both squares count: a right can end through a piece leaving `from` or through a capture on
  // `to`.
  rights &= castlingKept[from] & castlingKept[to];
  zobristKey ^= zobrist.castling[rights];
  if (us == Black) ++fullmoves;
  side = Colour(1 - us);
  zobristKey ^= zobrist.blackToMove;
}

void GamePosition::unmake() {
  // Copied, because `pop_back` destroys the record. The history must not be empty, and its last
  // entry must come from `make`, not from `makeNull`.
  const Undo undo = history.back();
  history.pop_back();
  const Move move = undo.move;
  // Turned back first, since the castling entry, the pawn's colour and the move number all depend
  // on who made the move.
  side = Colour(1 - side);
  const Colour us = side;
  if (us == Black) --fullmoves;
  const int from = move.from(), to = move.to();

  switch (move.kind()) {
    case Move::Castling: {
      const Castling& castling = castlings[us][to < from ? 1 : 0];
      moveOn(castling.rookTo, castling.rookFrom);
      moveOn(to, from);
      break;
    }
    case Move::EnPassant:
      moveOn(to, from);
      put(undo.captured, us == White ? to - 8 : to + 8, undo.capturedOrdinal);
      break;
    default:
      if (move.isPromotion()) {
        // The pawn goes back on the promotion square in the same slot, and the ordinary move back
        // then carries it to `from`.
        const uint8_t ordinal = ordinals[to];
        remove(to);
        put(uint8_t(us * 6 + Pawn), to, ordinal);
      }
      // The mover must leave `to` before the captured piece returns there.
      moveOn(to, from);
      if (undo.captured != NoPiece)
        put(undo.captured, to, undo.capturedOrdinal);
  }

  rights = undo.rights;
  enPassant = undo.enPassant;
  halfmoves = undo.halfmoves;
  castled[0] = undo.castled[0];
  castled[1] = undo.castled[1];
  // Restored last, as the `put` and `remove` calls above have altered the key along the way.
  zobristKey = undo.key;
}

// Passes the turn with the board, rights and move number unchanged, so `unmakeNull` has only the
// side, en-passant square, clock and key to bring back.
void GamePosition::makeNull() {
  pushUndo(Move());
  if (enPassant >= 0) zobristKey ^= zobrist.enPassant[fileOf(enPassant)];
  enPassant = -1;
  // No repetition reaches back over a passed turn.
  halfmoves = 0;
  side = Colour(1 - side);
  zobristKey ^= zobrist.blackToMove;
}

void GamePosition::unmakeNull() {
  const Undo undo = history.back();
  history.pop_back();
  side = Colour(1 - side);
  enPassant = undo.enPassant;
  halfmoves = undo.halfmoves;
  zobristKey = undo.key;
}

// --- The end of a game ------------------------------------------------------

int GamePosition::repetitions() const {
  int count = 1;
  // A capture or pawn move cannot be undone by play, so the clock limits the search. The history
  // limits it as well, because a clock read from FEN may be larger: 30 in the text and 4 moves
  // since give a reach of 4.
  const int reach = std::min<int>(halfmoves, int(history.size()));
  // Steps of two keep the same side to move. Two plies back cannot match, as each side has then
  // made just one move and its piece cannot be back yet.
  for (int back = 4; back <= reach; back += 2)
    if (history[history.size() - back].key == zobristKey) ++count;
  return count;
}

// Stops at the first earlier occurrence, and looks back no further than `plies`; a limit below 4
// therefore always gives false.
bool GamePosition::repeatsWithin(int plies) const {
  const int reach = std::min({plies, halfmoves, int(history.size())});
  for (int back = 4; back <= reach; back += 2)
    if (history[history.size() - back].key == zobristKey) return true;
  return false;
}

// True for bare kings, for any number of bishops all on squares of one colour, and for a single
// knight. Two knights, or a knight with a bishop, give false.
bool GamePosition::insufficientMaterial() const {
  for (const Colour colour : {White, Black})
    if (pieces[colour][Pawn] | pieces[colour][Rook] | pieces[colour][Queen])
      return false;
  const uint64_t knights = pieces[White][Knight] | pieces[Black][Knight];
  const uint64_t bishops = pieces[White][Bishop] | pieces[Black][Bishop];
  // Bit n is square n: the lowest byte, 0xaa, marks b1, d1, f1 and h1, and the pattern alternates
  // from rank to rank.
  constexpr uint64_t lightSquares = 0x55aa55aa55aa55aau;
  if (knights == 0)
    return (bishops & lightSquares) == 0 || (bishops & ~lightSquares) == 0;
  return bishops == 0 && std::popcount(knights) == 1;
}

// --- The evaluator's view ---------------------------------------------------

Position GamePosition::position() const {
  // Slots are walked in order and empty ones skipped, so the remaining pieces keep their relative
  // set-up order.
  std::array<Piece, 2 * Position::maxPiecesPerSide> list;
  size_t count = 0;
  for (const Colour colour : {White, Black})
    for (int i = 0; i < slotCounts[colour]; ++i) {
      const uint8_t square = slots[colour][i];
      if (square == NoSlot) continue;
      list[count++] = Piece{Kind(cells[square] % 6), colour, square};
    }
  Position described =
      *Position::fromPieces(std::span(list.data(), count), side);
  // Whether a side has castled cannot be told from the pieces, so it is passed on separately.
  described.setCastled(White, castled[White]);
  described.setCastled(Black, castled[Black]);
  return described;
}

int GamePosition::positionType() const { return words::typeOf(pieces); }

Description GamePosition::describe() const {
  Description description;
  words::Placement placement;
  placement.mover = side;
  placement.sets = pieces;
  int count = 0;
  // The side to move comes first, so its pieces fill the indices from 0 to `ownCount` - 1 and the
  // other side's follow.
  for (const Colour colour : {side, Colour(1 - side)}) {
    for (int i = 0; i < slotCounts[colour]; ++i) {
      const uint8_t square = slots[colour][i];
      if (square == NoSlot) continue;
      // Links the square to the piece's index in `description.pieces`; both must be complete
      // before `describeInto` is called.
      placement.at[square] = uint8_t(count);
      description.pieces[count++] =
          Piece{Kind(cells[square] % 6), colour, square};
    }
    if (colour == side) description.ownCount = count;
    placement.castled[colour] = castled[colour];
  }
  description.count = count;
  words::describeInto(placement, description);
  return description;
}

}  // namespace marrowdale
