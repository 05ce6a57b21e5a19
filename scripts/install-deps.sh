#!/usr/bin/env bash
# Installs what the tests and benchmarks need when it is missing: the
# replay comparison checks the board against pgn-extract, Debian's
# independent PGN tool, and the fitting benchmark compares a step with
# Eigen's least-squares solver. Run as root (CI does); on a machine where
# everything is present this does nothing.
set -euo pipefail

missing=()
[ -x /usr/games/pgn-extract ] || missing+=(pgn-extract)
[ -f /usr/include/eigen3/Eigen/Core ] || missing+=(libeigen3-dev)

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
