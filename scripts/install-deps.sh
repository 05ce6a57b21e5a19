#!/usr/bin/env bash
# Installs what the tests need when it is missing. The replay comparison
# checks the board against pgn-extract, Debian's independent PGN tool.
# Run as root (CI does); on a machine where it is present this does nothing.
set -euo pipefail

if [ ! -x /usr/games/pgn-extract ]; then
  echo "install-deps: installing pgn-extract"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y pgn-extract
fi
