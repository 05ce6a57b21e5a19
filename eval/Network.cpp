// network.dat (being written).
#include "eval/Evaluator.h"

WeightTable weightTable;

void Evaluator::loadNetwork() {}
void Evaluator::saveNetwork() {}
