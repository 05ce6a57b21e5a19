// Memory mapped for one block alone, so that its pages go back to the
// system as soon as the block is freed: the learning makes and lets go of
// large blocks type after type, and blocks freed into the heap of the
// thread that made them would stay resident beside the next type's.
#pragma once

#include <cstddef>

// Maps `bytes` of zeroed pages, untouched until they are written. When
// there are none to be had it does what operator new does: it calls the
// new-handler and tries again (the programs' handlers end the run with
// their out-of-memory message), or throws std::bad_alloc when no handler
// is set.
void* mapPages(size_t bytes);
void unmapPages(void* pages, size_t bytes);
