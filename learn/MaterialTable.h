// The material table of a position type: the weights that give every
// piece its material value and nothing else, in the unit the type's
// targets give a pawn. A ridge fit may pull the weights towards it
// instead of towards zero (--prior material).
//
// Why: a type's samples fix the value of a piece only as far as the two
// sides' counts of it differ in them. In the opening types both sides
// nearly always have every rook and queen, so the targets say next to
// nothing about a rook, and a penalty that pulls every weight towards
// zero makes it worth about a pawn; a search with such a table gives up a
// rook for a knight. Pulled towards the material table, a weight that the
// samples do not fix keeps the piece's material value, and the samples
// still move every weight they do fix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "eval/RankLink.h"
#include "eval/Sample.h"
#include "eval/WeightTable.h"

// The material lead of the side to move in a sample, in pawns: the
// learner's material values (pawn 1000, knight and bishop 3000, rook
// 5000, queen 9000) of its pieces minus those of the other side's, over
// 1000.
double materialLead(const Sample& sample);

// The value of a pawn that the store's targets give: the least-squares
// slope through 0 of the targets against the material leads, summed in
// store order (over the samples of every rank, with a rank link). 0 when
// no sample has a lead.
double pawnUnit(const SampleStore& store, const RankLink* ranks = nullptr);

// Whether a pattern is a material root: a kind with a material value,
// and one bit alone of those that every piece of the kind has exactly one
// of (a pawn's file, another piece's region). Two of them together are no
// piece's.
bool isMaterialRoot(int32_t kind, uint32_t pattern);

// The weights of the material table over a row's trees, one per node
// (kinds 0 to 5, array order): every material root gets the kind's
// material value times `unit`, every other node 0. A piece on a square
// whose bit has no root node in the tree gets nothing from the table:
// trees grown with TreeRules::materialRoots keep every such root, so that
// a queen in a corner, which too few samples may show for its root to be
// frequent, is worth a queen.
std::vector<double> materialTable(const PatternTree* row, double unit);
