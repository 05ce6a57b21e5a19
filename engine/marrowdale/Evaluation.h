// The learned evaluation of marrowdale-learn, for chess engines.
//
// A weight table (the file network.dat, or the arrays of a header written
// by `marrowdale export`) holds one pattern tree per position type (0..13)
// and piece kind. Every piece of a position is described by a 32-bit
// configuration word; its tree sum is the sum of the weights of the nodes
// of its kind's tree whose bits the word holds. The value V of a position
// is the side to move's tree sums minus the other side's. This library
// gives the type, the words and V exactly as marrowdale-learn computes
// them, to the bit.
//
//   auto weights = marrowdale::Weights::fromFile("network.dat");
//   auto position = marrowdale::Position::fromFen(fen);
//   marrowdale::SumCache cache;  // one per thread
//   double v = marrowdale::evaluate(*weights, *position, &cache);
//
// Threads: Position and Weights are values; a Weights is only read once it
// is made, so any number of threads may evaluate with one. A SumCache is
// written by every evaluation that uses it: give each thread its own.
// Nothing here throws except std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marrowdale {

// --- Squares, colours and kinds ------------------------------------------
// A square is 8 * rank + file: a1 = 0, h1 = 7, a8 = 56, h8 = 63.

enum Colour : uint8_t { Black = 0, White = 1 };
enum Kind : uint8_t { Pawn, Knight, Bishop, Rook, Queen, King };

constexpr int PositionTypeCount = 14;
constexpr int KindCount = 6;

struct Piece {
  Kind kind;
  Colour colour;
  uint8_t square;
  bool operator==(const Piece&) const = default;
};

// --- Positions -------------------------------------------------------------

class Position {
 public:
  static constexpr int maxPiecesPerSide = 16;

  // The placement and side to move of a FEN (or of an EPD line); what
  // follows them (castling rights, en passant, move numbers, operations)
  // changes no word and is not read. Each side's pieces come in the order
  // in which the learner's board lists a set-up: the king, then pawns,
  // rooks, bishops, knights and queens, each kind from rank 1 up and from
  // file h to file a. No king has castled.
  static std::optional<Position> fromFen(std::string_view fen,
                                         std::string* why = nullptr);
  // The pieces of both colours, the pieces of a side in the order given
  // but its king first. No king has castled.
  static std::optional<Position> fromPieces(std::span<const Piece> pieces,
                                            Colour sideToMove,
                                            std::string* why = nullptr);
  // Both refuse (empty, with the reason in *why) what the learner never
  // sees: other than one king a colour, more than 16 pieces a colour, two
  // pieces on a square, a pawn on the first or last rank, or the side not
  // to move in check.

  Colour sideToMove() const { return side; }
  // The pieces of a colour, its king first.
  std::span<const Piece> pieces(Colour colour) const {
    return {lists[colour].data(), counts[colour]};
  }
  // Whether the colour's king has castled in the game (bit 27 of its
  // word). A FEN cannot tell; the game can.
  bool hasCastled(Colour colour) const { return castled[colour]; }
  void setCastled(Colour colour, bool hasCastled = true) {
    castled[colour] = hasCastled;
  }

 private:
  Position() = default;
  std::array<std::array<Piece, maxPiecesPerSide>, 2> lists{};
  std::array<uint8_t, 2> counts{};
  std::array<bool, 2> castled{};
  Colour side = White;
};

// The piece-placement field of a FEN for the pieces given: rank 8 first,
// white's pieces in capitals, a run of empty squares as its length
// ("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR").
std::string placementField(std::span<const Piece> pieces);
// A position's placement and side to move, as fromFen reads them back:
// the placement field, a blank, and "w" or "b".
std::string placementText(const Position& position);

// --- Types and words -------------------------------------------------------

// The position type, 0..13, from the material on the board.
int positionType(const Position& position);

// A position as the learner describes it. The pieces of the side to move
// come first, then the other side's, each side king first: the order in
// which V adds their sums.
struct Description {
  int type = 0;
  int ownCount = 0;  // pieces of the side to move: pieces[0 .. ownCount)
  int count = 0;     // pieces of both sides
  std::array<Piece, 2 * Position::maxPiecesPerSide> pieces{};
  std::array<uint32_t, 2 * Position::maxPiecesPerSide> words{};
};

Description describe(const Position& position);

// --- Weights ---------------------------------------------------------------

class SumCache;

class Weights {
 public:
  // The largest weight file read, by this library and by every program
  // of marrowdale alike: 256 MiB, far more than the 7.4 MB of the largest
  // table a learner grows (84 trees of the 5488 patterns of one to three
  // of a word's 32 bits).
  static constexpr size_t largestFile = size_t{1} << 28;

  // A whole weight file as marrowdale-learn writes it (docs/network-
  // format.md). Empty, with the reason in *why, when the file cannot be
  // opened or read, is no regular file (a FIFO, which would wait for a
  // writer forever, a device such as /dev/zero, which never ends, a
  // folder), is larger than largestFile bytes, is cut short or is damaged.
  // Such a path, an engine's user may type (the UCI option EvalFile): the
  // file is looked at once it is open, without waiting, and never read
  // past the bound.
  static std::optional<Weights> fromFile(const std::string& path,
                                         std::string* why = nullptr);
  static std::optional<Weights> fromBytes(std::string_view bytes,
                                          std::string* why = nullptr);
  // The arrays of a header written by `marrowdale export`: nodeWords holds
  // four words a node (pattern, child bits, the weight's single-precision
  // bits, subtree size), tree after tree, by type and then by kind;
  // treeSizes[type][kind] counts each tree's nodes.
  static std::optional<Weights> fromArrays(
      std::span<const uint32_t> nodeWords,
      const uint32_t (&treeSizes)[PositionTypeCount][KindCount],
      std::string* why = nullptr);

  // The tree sum of a word in the tree of a type and kind: its nodes'
  // weights, added in tree order in double precision.
  double treeSum(int type, Kind kind, uint32_t word) const;
  size_t nodeCount() const;

  struct Node {
    uint32_t pattern;    // the bits a word must hold
    uint32_t childBits;  // the bits the node's children add
    float weight;
    uint32_t subtreeSize;  // nodes in its subtree, itself included
  };
  // The nodes of one tree, in the file's order.
  std::span<const Node> tree(int type, Kind kind) const;

 private:
  struct Table;  // the nodes, laid out for the walk
  explicit Weights(std::shared_ptr<const Table> table);
  std::shared_ptr<const Table> table;  // shared by copies, never changed
  friend class TableBuilder;
  friend class SumCache;
  friend double evaluate(const Weights&, const Description&, SumCache*);
};

// --- Evaluation ------------------------------------------------------------

// Tree sums by type, kind and word, kept as a search revisits the same
// pieces over and over: a hit costs one probe instead of a tree walk.
// A sum is kept exactly, so V is the same with and without the cache.
// It refills itself when used with another table.
class SumCache {
 public:
  // 2^sizeLog2 entries of 16 bytes, two a bucket (10..24; the default is
  // 1 MiB).
  explicit SumCache(int sizeLog2 = 16);
  void clear();
  // Probes that found their sum, and probes that walked a tree.
  uint64_t hits() const { return probeCount - missCount; }
  uint64_t misses() const { return missCount; }

  // The tree sum, from the cache or walked and kept.
  double treeSum(const Weights& weights, int type, Kind kind, uint32_t word);

 private:
  struct Entry {
    uint64_t key;  // the tree (type * KindCount + kind) and the word; 0 for
                   // none, since no configuration word is 0
    double sum;
  };
  // The two keys met last that fell into the bucket, the newer first, in
  // one half of a cache line: two words that share a bucket do not drive
  // each other out.
  struct alignas(32) Bucket {
    Entry entries[2];
  };
  double probe(Bucket& bucket, uint64_t key, const Weights::Table& trees);
  // V of a description, its sums looked up or walked and kept.
  double value(const Weights& weights, const Description& description);
  void use(const Weights& weights);
  std::vector<Bucket> buckets;
  uint64_t mask;
  uint64_t table = 0;  // the identity of the table the entries are from
  uint64_t probeCount = 0;
  uint64_t missCount = 0;
  friend double evaluate(const Weights&, const Description&, SumCache*);
};

// V: the side to move's tree sums minus the other side's, added in the
// order of describe() in double precision, in the units of the learner's
// targets. Types 0 to 5 are never trained: in a table learned from no
// earlier file their trees are empty and V is 0 there.
double evaluate(const Weights& weights, const Position& position,
                SumCache* cache = nullptr);
// The same V of a position already described; 0 for a description whose
// type, counts or kinds name no tree.
double evaluate(const Weights& weights, const Description& description,
                SumCache* cache = nullptr);

// V with every piece's share: its tree sum for the side to move, the sum
// negated for the other side.
struct Evaluation : Description {
  std::array<double, 2 * Position::maxPiecesPerSide> sums{};
  double ownSum = 0.0;       // the side to move's sums
  double opponentSum = 0.0;  // the other side's
  double value = 0.0;        // V, as evaluate() gives it
  double share(int piece) const {
    return piece < ownCount ? sums[piece] : -sums[piece];
  }
};

Evaluation explain(const Weights& weights, const Position& position);

}  // namespace marrowdale
