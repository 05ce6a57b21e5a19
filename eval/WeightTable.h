// The process-wide weight table: one pattern tree per position type and
// piece kind, and the file network.dat that keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ModelDefinitions.h"
#include "eval/DurableFile.h"

constexpr int32_t PositionTypeCount = marrowdale::PositionTypeCount;
// True for the position types of kings and pawns alone, whose pawns carry
// the race bits.
using marrowdale::model::isPawnEndingType;
// True for the position types the learner trains, 6 to 13.
using marrowdale::model::isTrainedType;
constexpr int32_t PieceKindCount = marrowdale::KindCount;

// One node of a pattern tree: a weight attached to a set of word bits.
struct WeightNode {
  uint32_t pattern = 0;    // bits a word must contain; never 0
  uint32_t childBits = 0;  // union of the bits the children add
  float weight = 0.0f;
  uint32_t subtreeSize = 0;  // nodes in the subtree, the node included
  int32_t netCount = 0;      // scratch of evaluateAndCount
  double direction = 0.0;    // fitting scratch
  double gradient = 0.0;
  double preconditioner = 0.0;
};

// Nodes in pre-order: every node is followed by its children's subtrees.
using PatternTree = std::vector<WeightNode>;
// The six trees of one position type, indexed by piece kind.
using WeightRow = PatternTree[PieceKindCount];

// What this process knows of network.dat from its start to its last save:
// the file it read at start, and the last files its saves wrote and kept.
// A save keeps the file it is about to replace unless a run that is still
// at work (or was interrupted) wrote it, this process wrote it, or it is
// kept already; so the weights of the last finished run are never lost to
// a run that is interrupted, restarted or working beside another.
struct NetworkFileRecord {
  enum class Standing {
    none,  // no file was read at start
    loaded,
    refused,  // unreadable, no regular file, too large, wrong version or
              // damaged
  };
  Standing startStanding = Standing::none;
  FileIdentity startFile;  // the bytes read at start, when they were read
  // The file read at start was left by a run that did not finish.
  bool startUnfinished = false;
  FileIdentity lastWritten;
  FileIdentity lastKept;
};

struct WeightTable {
  PatternTree trees[PositionTypeCount][PieceKindCount];
  NetworkFileRecord fileRecord;

  // Nodes in all trees.
  size_t nodeCount() const {
    size_t count = 0;
    for (const auto& row : trees)
      for (const PatternTree& tree : row) count += tree.size();
    return count;
  }
  // Every tree emptied and no file remembered, as before a table is read.
  void clear() {
    for (auto& row : trees)
      for (PatternTree& tree : row) tree.clear();
    fileRecord = NetworkFileRecord();
  }
};

extern WeightTable weightTable;

// The weight file of the utility, in the working directory (the evaluator
// reads and saves another when it is given one: Evaluator::networkName).
constexpr const char* networkFileName = "network.dat";

// What reading a weight file came to; `damage` says what and where when
// the file is damaged.
struct NetworkRead {
  enum Status { Loaded, NotFound, WrongVersion, Damaged };
  Status status;
  std::string damage;
};

// Reads the weight file at `path` and appends its trees to `table`, in file
// order, printing nothing. A file that cannot be read, has another version
// or is damaged (a selection outside the table, a subtree that does not fit
// its tree) adds nothing at all. loadNetwork is this on network.dat, with
// the utility's messages.
NetworkRead readNetworkFile(const std::string& path, WeightTable& table);
// The same over a weight file's bytes, already read.
NetworkRead readNetworkBytes(std::string bytes, WeightTable& table);
