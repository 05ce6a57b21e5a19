// Harvesting: every game with a result is replayed, then walked back from
// its final position, and its quiet positions become samples whose target
// follows from the result, the game's length and its material balance.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "board/Piece.h"
#include "learn/Learner.h"
#include "pgn/GameStore.h"

// Room given to every store before the first game.
constexpr size_t initialStoreRoom = 1000;
// Plies a game must exceed to be harvested.
constexpr int32_t minimumPlies = 10;
// A position is quiet only below this absolute balance, and when its
// balance matches one of the same side to move's later ones to within
// less than a pawn.
constexpr int32_t quietBalanceLimit = 10000;
constexpr int32_t pawnValue = 1000;
constexpr float targetScale = 150.0f;

// The summed value of a side's pieces, from its king round its list.
static int32_t materialOf(int32_t colour) {
  int32_t sum = 0;
  forEachPiece(colour, [&](const Piece& piece) { sum += piece.value; });
  return sum;
}

// How lopsided the material was over the game: 0.25 for equal sums, more
// the larger the richer side's share. False when the poorer side's sum is
// 0, where the ratio has no finite value: such a game gives no samples.
static bool materialFactor(int32_t whiteSum, int32_t blackSum, float& factor) {
  const int32_t larger = whiteSum > blackSum ? whiteSum : blackSum;
  const int32_t smaller = whiteSum > blackSum ? blackSum : whiteSum;
  if (smaller <= 0) return false;
  const double ratio =
      static_cast<double>(larger) / static_cast<double>(smaller);
  factor = static_cast<float>((ratio - 0.95) * 5.0);
  return std::isfinite(factor);
}

// The target of the position reached after n of the game's plies, from
// white's point of view and truncated toward zero. False when the product
// is not a finite value inside the signed 32-bit range; the position is
// then not stored, so that every stored target is an exact 32-bit score.
static bool targetFor(int32_t n, int32_t plies, int32_t result, float factor,
                      int32_t& target) {
  double product = static_cast<double>(n) / static_cast<double>(plies);
  product = product * result;
  product = product * factor;
  product = product * targetScale;
  if (!(std::fabs(product) < 2147483648.0)) return false;
  target = static_cast<int32_t>(product);
  return true;
}

// |white's material - black's| after each ply of the game being harvested,
// indexed by the number of plies made: the replay takes both sums after
// every move anyway, so the backward walk reads them here instead of
// walking the piece lists again.
using PlyBalances = std::array<int32_t, HistoryCapacity + 1>;

// True when the recorded move took a piece off the board or promoted one,
// so that the material before it differs from the material after it.
static bool changesMaterial(const HistoryEntry& move) {
  return move.targetPiece->kind != EmptyKind ||
         move.specialDone == EnPassantMove || isPromotion(move.specialDone);
}

// The backward walk from the final position to the start: every quiet
// position on the way is classified and stored with its target. The walk
// unmakes exactly the plies the replay made, so the balance after n plies
// is still the one the replay saw.
static void harvestGame(Learner& learner, const PlyBalances& balances,
                        int32_t plies, int32_t result, float factor,
                        int32_t game) {
  // Absolute balances one to four plies later; 0 beyond the game's end.
  int32_t later1 = 0, later2 = 0, later3 = 0, later4 = 0;
  // The type of the position classified last, or -1. A position type
  // follows from the material on the board alone, so it holds for every
  // earlier position until a move that changed the material is unmade;
  // until then the known type is handed to classifyPosition, which then
  // sets the board and the model up exactly as classifying would.
  int32_t knownType = -1;
  for (int32_t n = plies; n > 0; --n) {
    const int32_t balance = balances[n];
    const bool quiet = balance < quietBalanceLimit &&
                       (std::abs(balance - later2) < pawnValue ||
                        std::abs(balance - later4) < pawnValue);
    if (quiet) {
      const int32_t type = learner.model.classifyPosition(knownType, false);
      knownType = type;
      learner.currentStore = &learner.sampleStores[type];
      int32_t target = 0;
      if (targetFor(n, plies, result, factor, target)) {
        const int32_t side = Board::sideToMove;
        learner.addSample(side == Black ? -target : target, side);
        // One origin for every sample stored.
        if (learner.keepOrigins)
          learner.sampleOrigins[type].resize(learner.currentStore->size(),
                                             {game, n});
      }
    }
    later4 = later3;
    later3 = later2;
    later2 = later1;
    later1 = balance;
    if (changesMaterial(Board::history->entries[n - 1])) knownType = -1;
    learner.unmakeMove();
  }
}

// Each side's material, indexed by colour.
using Material = std::array<int32_t, 2>;

// Brings both sides' material from before the last recorded move to after
// it. Only what the move took off the board (the piece on its target
// square, or the pawn taken en passant) and what it promoted change the
// sums of the piece lists, so these are the sums that walking the lists
// would give.
static void addLastMove(Material& material) {
  const HistoryEntry& move = Board::history->entries[Board::history->count - 1];
  const int32_t mover = move.movedPiece->colour;
  material[1 - mover] -= move.targetPiece->value;
  if (move.specialDone == EnPassantMove)
    material[1 - mover] -= move.extraPiece->value;
  if (isPromotion(move.specialDone))
    material[mover] += move.movedPiece->value - move.extraPiece->value;
}

// Plays the game's moves from its start position until the moves run out or
// the board refuses one, summing both sides' material after every tried
// move (the lists are walked once, at the start, and their sums followed
// through the moves made) and keeping the balance after every ply made.
// True when every move tried was made.
static bool replayGame(Learner& learner, GameRecord& game, int32_t& whiteSum,
                       int32_t& blackSum, PlyBalances& balances) {
  bool ok = true;
  Material material = {materialOf(Black), materialOf(White)};
  int32_t fromRank, fromFile, toRank, toFile, pieceKind, promotion;
  while (
      game.nextMove(fromRank, fromFile, toRank, toFile, pieceKind, promotion)) {
    if (!ok) break;
    ok = learner.tryMoveBy(learner.moveRule, fromRank, fromFile, toRank, toFile,
                           pieceKind, promotion);
    if (ok) addLastMove(material);
    whiteSum += material[White];
    blackSum += material[Black];
    balances[Board::history->count] =
        std::abs(material[White] - material[Black]);
  }
  return ok;
}

void Learner::processGames(GameStore& games) {
  // Stores emptied, each with room for the first thousand samples.
  for (SampleStore& store : sampleStores) {
    store.clear();
    if (store.capacity() < initialStoreRoom) store.reserve(initialStoreRoom);
    // Nothing about a position's value depends on which wing is which.
    store.withMirrorImages = mirrorSamples;
  }
  for (std::vector<SampleOrigin>& origins : sampleOrigins) origins.clear();
  std::cout << "Processing pgn games: ";
  figures.phase = LearnPhase::harvest;
  tellFigures();
  const int64_t replayedBefore = figures.gamesReplayed;
  PlyBalances balances{};

  auto harvestAll = [&] {
    for (int32_t i = 0;; ++i) {
      GameRecord* game = games.gameAt(i);
      if (game == nullptr) break;
      const int32_t result = game->gameResult();
      if (result == Undecided) continue;
      setUp(game->startSquares, game->sideToMove);

      int32_t whiteSum = 0;
      int32_t blackSum = 0;
      const bool ok = replayGame(*this, *game, whiteSum, blackSum, balances);

      float factor = 0.0f;
      const bool factorFinite = materialFactor(whiteSum, blackSum, factor);
      const int32_t plies = history->count;
      if (plies > minimumPlies && ok && factorFinite) {
        harvestGame(*this, balances, plies, result, factor, i);
      }
      std::cout << "." << std::flush;
      ++figures.gamesReplayed;
      tellFigures();
    }
  };
  if (!onRanks()) {
    harvestAll();
    std::cout << " done.\n\n";
    return;
  }
  // On ranks every rank learns whether every other could harvest: a rank
  // that runs out of memory does not leave the others waiting.
  std::string failure;
  try {
    harvestAll();
  } catch (const std::bad_alloc&) {
    failure = "out of memory for the samples of the harvest";
  }
  std::cout << " done.\n\n";
  const int64_t replayed = figures.gamesReplayed - replayedBefore;
  figures.gamesReplayed =
      replayedBefore + countOverRanks(model.ranks, replayed);
  shareStores(failure);
}
