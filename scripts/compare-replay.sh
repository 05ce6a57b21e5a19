#!/usr/bin/env bash
# usage: scripts/compare-replay.sh FILE|DIR...
#
# Replays every game of each PGN file on our board (marrowdale replay) and has
# pgn-extract, an independent PGN tool, compute the positions of the same
# file. For every game that our board replays to its last move, the whole
# sequence of positions (piece placement and side to move, the start
# position included) must be one that pgn-extract gives for some game of
# the file. Games are matched by their sequence, not by their index,
# because the two tools do not cut every file into the same games:
#   - text before the first tag (an opening file's leading comment) is a
#     game of its own for our reader; pgn-extract joins it to the next game.
#     A game without moves that pgn-extract does not know is counted apart;
#   - a tag whose value holds "]" splits a game for our reader;
#   - pgn-extract keeps a game with an illegal move up to that move
#     (--keepbroken); our replay stops there too and reports why.
# Games whose replay stops early are counted by reason and not compared.
# With MOVES=legal the games are replayed by the rules of chess (marrowdale
# replay --moves legal), so that a move whose first namesake is pinned is
# compared too instead of stopping its game.
#
# Prints one summary per file; exits 1 when any fully replayed game has no
# matching sequence, 2 on a usage error, and 77 when a directory named
# holds no PGN file (nothing to compare: the test is skipped).
#
# Environment: MARROWDALE (default build/marrowdale), PGN_EXTRACT (default
# /usr/games/pgn-extract), MOVES (learner, the default, or legal).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
marrowdale=${MARROWDALE:-$root/build/marrowdale}
pgn_extract=${PGN_EXTRACT:-/usr/games/pgn-extract}
moves=${MOVES:-learner}

if [ $# -eq 0 ]; then
  echo "usage: $0 FILE|DIR..." >&2
  exit 2
fi
for tool in "$marrowdale" "$pgn_extract"; do
  if [ ! -x "$tool" ]; then
    echo "compare-replay: $tool not found (make; scripts/install-deps.sh)" >&2
    exit 2
  fi
done

# Files to compare: those named, and every *.pgn of a directory named.
files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    shopt -s nullglob
    files+=("$arg"/*.pgn)
    shopt -u nullglob
  elif [ -f "$arg" ]; then
    files+=("$arg")
  else
    echo "compare-replay: no such file: $arg" >&2
    exit 2
  fi
done
if [ ${#files[@]} -eq 0 ]; then
  echo "compare-replay: no PGN file to compare"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for file in "${files[@]}"; do
  if ! "$marrowdale" replay --moves "$moves" "$file" >"$work/ours"; then
    echo "$file: replay failed" >&2
    status=1
    continue
  fi
  if ! "$pgn_extract" -Wepd --quiet --keepbroken -C -N -V \
      "$file" >"$work/theirs" 2>"$work/log"; then
    echo "$file: pgn-extract failed" >&2
    cat "$work/log" >&2
    status=1
    continue
  fi
  refused=$(grep -c '^Failed to make move' "$work/log" || true)
  # First input: pgn-extract's EPD, one line per position, a blank line
  # after each game. Second input: our replay's lines.
  if ! awk -v file="$file" -v refused="$refused" '
    function endTheirs() {
      if (theirs != "") { known[theirs]++; theirGames++ }
      theirs = ""
    }
    function endOurs() {
      if (!inGame) return
      games++
      if (stopReason != "") {
        stopped++
        reasons[stopReason]++
      } else if (known[ours] > 0) {
        full++
        known[ours]--
      } else if (moves == 0) {
        # Text before the first tag of a file: pgn-extract has no game.
        empty++
      } else {
        full++
        mismatches++
        if (mismatches <= 10)
          printf "  mismatch: game %d (%d moves) matches no game of pgn-extract\n",
                 gameIndex, moves
      }
      inGame = 0
    }
    FILENAME == ARGV[1] {
      if (NF == 0) endTheirs()
      else theirs = theirs (theirs == "" ? "" : "|") $1 " " $2
      next
    }
    $1 == "game" { endTheirs(); endOurs(); inGame = 1; gameIndex = $2; ours = ""
                   moves = 0; stopReason = ""; next }
    $1 == "start" { ours = $2 " " $3; next }
    /^stopped at token / { stopReason = $0; sub("^.*\047: ", "", stopReason)
                           sub("; .*$", "", stopReason); next }
    { ours = ours "|" $1 " " $2; moves++ }
    END {
      endTheirs()
      endOurs()
      printf "%s: games %d, fully replayed %d, stopped %d, mismatches %d" \
             " (pgn-extract: %d games, %d refused a move)\n",
             file, games, full, stopped, mismatches, theirGames, refused
      for (r in reasons) printf "  stopped: %s %d\n", r, reasons[r]
      if (empty > 0)
        printf "  without moves and unknown to pgn-extract: %d\n", empty
      exit (mismatches > 0)
    }
  ' "$work/theirs" "$work/ours"; then
    status=1
  fi
done
exit $status
