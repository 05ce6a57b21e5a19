#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks
# need, when missing:
#   - zlib1g-dev, liblzma-dev and libzstd-dev: both programs read PGN
#     files packed by gzip, xz and zstd, unpacking them as they read;
#   - gzip, xz-utils and zstd: the tests and benchmarks pack games with
#     the formats' own programs;
#   - libcli11-dev and nlohmann-json3-dev: the command-line and JSON
#     libraries of the companion tool `marrowdale` (headers only);
#   - clang-format: `make test` first checks that every C++ source is
#     formatted as the committed .clang-format says;
#   - pgn-extract: the replay comparison checks the board against it,
#     Debian's independent PGN tool;
#   - librsvg2-bin: rsvg-convert, which renders the tool's SVG pictures in
#     the tests;
#   - libeigen3-dev: the fitting benchmark compares a step with Eigen's
#     least-squares solver (headers only);
#   - ethereal-chess: a chess engine with a hand-crafted evaluation, whose
#     bench speed the evaluation and search benchmarks print as their
#     anchor (make bench only; nothing else runs it);
#   - stockfish: a chess engine whose bench speed the search benchmark
#     prints too, and a UCI engine for the match tests;
#   - libopenmpi-dev and openmpi-bin: the tool learns on MPI ranks
#     (marrowdale learn --mpi under mpirun), and its tests start ranks;
#   - time: the MPI benchmark takes every rank's peak memory from GNU
#     time (make bench only);
#   - xboard, polyglot, fairymax, xvfb and xauth: the real-client test
#     plays marrowdale-uci in xboard, through the polyglot adapter, against
#     fairymax, on a virtual X display (xvfb-run, which needs xauth).
# Run as root (CI does); on a machine where all are present this does
# nothing and needs no network.
set -euo pipefail

missing=()
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
[ -f /usr/include/lzma.h ] || missing+=(liblzma-dev)
[ -f /usr/include/zstd.h ] || missing+=(libzstd-dev)
command -v gzip > /dev/null || missing+=(gzip)
command -v xz > /dev/null || missing+=(xz-utils)
command -v zstd > /dev/null || missing+=(zstd)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
command -v clang-format > /dev/null || missing+=(clang-format)
[ -x /usr/games/pgn-extract ] || missing+=(pgn-extract)
command -v rsvg-convert > /dev/null || missing+=(librsvg2-bin)
[ -f /usr/include/eigen3/Eigen/Core ] || missing+=(libeigen3-dev)
[ -x /usr/games/ethereal-chess ] || missing+=(ethereal-chess)
[ -x /usr/games/stockfish ] || missing+=(stockfish)
dpkg -s libopenmpi-dev > /dev/null 2>&1 || missing+=(libopenmpi-dev)
command -v mpirun > /dev/null || missing+=(openmpi-bin)
[ -x /usr/bin/time ] || missing+=(time)
[ -x /usr/games/xboard ] || missing+=(xboard)
[ -x /usr/games/polyglot ] || missing+=(polyglot)
[ -x /usr/games/fairymax ] || missing+=(fairymax)
command -v xvfb-run > /dev/null || missing+=(xvfb)
command -v xauth > /dev/null || missing+=(xauth)

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
