// The work done on one fuzz input, shared by the libFuzzer programs and by
// the regression test that replays their corpora and saved crashes. Each
// entry returns quietly when the input is handled soundly and aborts with a
// message on standard error when an invariant of the board is broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken invariant is a finding: stop at once, naming it.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

// Reads the bytes as a PGN file, then asks every game for its result and
// decodes every token of its movetext. Returns the number of moves decoded.
int32_t runLoadTarget(const uint8_t* data, size_t size);

// Replays moves on the process-wide board and checks it after every step.
// An input whose first byte is below 8 is a token stream: the first byte
// picks one of a few start positions and the rest, split on whitespace,
// is the movetext. Any other input is read as a PGN file and each of its
// games is replayed from its own start position. Returns the number of
// moves made.
int32_t runReplayTarget(const uint8_t* data, size_t size);

// Reads the bytes as network.dat (in a folder of its own), checks that the
// file loads whole or not at all and writes back as the same table, then
// evaluates real positions through every loaded tree. Returns the number
// of nodes loaded.
int32_t runNetworkTarget(const uint8_t* data, size_t size);

// Reads the bytes as the FEN of `marrowdale eval` and evaluates it with a
// table that has nodes in every tree; checks the placement, the words and
// the sums of an accepted FEN and the error line of a refused one.
// Returns the number of pieces evaluated.
int32_t runEvalTarget(const uint8_t* data, size_t size);

// Runs the companion tool in-process on a file holding the bytes after the
// first: an even first byte makes them a weight file, which check, info
// and dump --json read through the tool's walk and the utility's loader;
// an odd one a PGN file, which split, score and replay read. Checks that
// each subcommand agrees with the input or refuses it with one error and
// no output file. Returns the number of nodes or games read.
int32_t runToolTarget(const uint8_t* data, size_t size);

// Places a position on the learner's board from the bytes and plays legal
// moves they choose; at every position the evaluator library must give
// the board's type and words, piece by piece in the board's order.
// Returns the number of positions compared.
int32_t runWordsTarget(const uint8_t* data, size_t size);

// Sets up the FEN of the input's first line as the evaluator library's
// game position and plays the moves the bytes after it choose; at every
// position the legal moves must be those of the learner's board for the
// same FEN, the key and the FEN must read back, and every move's text
// must name it again. Returns the number of positions checked.
int32_t runPositionTarget(const uint8_t* data, size_t size);

// Feeds the lines of the input to the UCI engine (material alone, every
// search held to 2,000 nodes); every answer must be a protocol line and
// every go answered by one bestmove. Returns the number of searches.
int32_t runUciTarget(const uint8_t* data, size_t size);

// The evaluator library reads the weight file `path`, whose bytes are
// given, exactly as the tool does: it takes the file when the tool calls
// it whole, with the same nodes in every tree, and refuses it otherwise.
void checkEngineReading(const std::string& path, const uint8_t* data,
                        size_t size);

// How many start positions the token-stream mode chooses from.
int32_t replayStartPositionCount();
