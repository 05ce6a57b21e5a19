// The options several subcommands share, defined once so that they read
// and check alike everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

// FILE: the weight file a subcommand reads.
CLI::Option* addWeightFileOption(CLI::App& command, std::string& file);
// --json: print JSON instead of text.
CLI::Option* addJsonOption(CLI::App& command, bool& json);
// --type T: a position type, 0..13.
CLI::Option* addTypeOption(CLI::App& command, int32_t& type);
// --kind K: a piece kind by name (pawn .. king) or number (0..5).
CLI::Option* addKindOption(CLI::App& command, int32_t& kind);
// --threads N: 1 to 1024 threads, read as the utility reads its count.
CLI::Option* addThreadsOption(CLI::App& command, size_t& threads,
                              const std::string& description);
