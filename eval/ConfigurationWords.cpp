// Configuration words (being written).
#include "board/Piece.h"
#include "eval/Evaluator.h"

void WhitePawn::updateConfiguration() {}
void BlackPawn::updateConfiguration() {}
void Knight::updateConfiguration() {}
void Bishop::updateConfiguration() {}
void Rook::updateConfiguration() {}
void Queen::updateConfiguration() {}
void King::updateConfiguration() {}
void EmptyMarker::updateConfiguration() {}

void Evaluator::computeConfigurationWords() {}
