# The two set-up commands of the project (see README.md):
#   make demo   build the utility and run it on the sample games
#   make test   build everything, the sanitizer build included, and test
# JOBS=N sets the parallel build and test jobs (default 2).

JOBS ?= 2
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 10
DEMO_DIR := $(BUILD)/demo
SAMPLE := $(abspath data/sample.pgn)
FORMAT_DIRS := app tool match uci mpi board pgn eval learn engine search bench tests fuzz examples

.PHONY: all release asan fuzz fuzz-smoke demo test perft deps format format-check bench

all: release

# Release build of the utility, its tools and the tests, into build/.
release:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

# Debug build under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMARROWDALE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# The libFuzzer programs under both sanitizers, built with clang.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWDALE_FUZZ=ON \
	  -DMARROWDALE_SANITIZE=ON -DMARROWDALE_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) \
	  --target load_fuzzer replay_fuzzer network_fuzzer eval_fuzzer \
	  tool_fuzzer words_fuzzer position_fuzzer uci_fuzzer

# Each fuzz program over its corpus and saved findings, then
# $(FUZZ_SECONDS) seconds of mutation; skipped where clang is missing.
fuzz-smoke:
	@if command -v clang++ > /dev/null; then \
	  $(MAKE) fuzz && scripts/fuzz-smoke.sh $(FUZZ_BUILD) $(FUZZ_SECONDS); \
	else \
	  echo "fuzz smoke run skipped: clang++ is not installed"; \
	fi

# Installs the build's libraries when missing, then runs the utility in a
# scratch working directory, answering its questions with the sample file
# and "no"; network.dat is left in $(DEMO_DIR). Then the companion tool
# looks into it (README.md, "The demo").
START_FEN := rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1
demo: deps
	$(MAKE) release
	mkdir -p $(DEMO_DIR)
	cd $(DEMO_DIR) && printf '%s\nno\n' "$(SAMPLE)" | ../marrowdale-learn
	cd $(DEMO_DIR) && ../marrowdale info network.dat
	cd $(DEMO_DIR) && ../marrowdale eval network.dat "$(START_FEN)"
	cd $(DEMO_DIR) && ../marrowdale score network.dat "$(SAMPLE)"
	cd $(DEMO_DIR) && ../marrowdale plot network.dat --type 12 --out pictures

# Installs the tools the tests need, checks the formatting of every C++
# source, builds both configurations and runs every test in both; the deep perft counts (seconds in Release, minutes
# under the sanitizers) and the tests labelled slow (the real-client game,
# the shared games on two boards) run in the Release build only. Then the
# short fuzz run. Fails when any test fails in either build or the fuzz
# run fails.
CTEST := ctest --output-on-failure -j$(JOBS)
test: deps
	$(MAKE) format-check
	$(MAKE) release asan
	status=0; \
	(cd $(BUILD) && $(CTEST)) || status=1; \
	(cd $(ASAN_BUILD) && $(CTEST) -LE 'deep|slow') || status=1; \
	$(MAKE) fuzz-smoke || status=1; \
	exit $$status

# The deep perft counts alone.
perft: release
	cd $(BUILD) && ctest --output-on-failure -L deep

deps:
	scripts/install-deps.sh

# The benchmark suite: every phase of a learning run on the shared games
# beside its peers, the memory it holds and how both grow with the input
# and on 1 to all threads (about 90 minutes; SCALES="1 2" shortens it).
bench: deps release
	scripts/bench.sh

# Formats every C++ source in place with the committed .clang-format.
CPP_SOURCES = find $(FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' \) -print0
format:
	$(CPP_SOURCES) | xargs -0 clang-format -i

# Fails, naming every place, where a C++ source differs from what
# `make format` would make of it.
format-check:
	$(CPP_SOURCES) | xargs -0 clang-format --dry-run -Werror
