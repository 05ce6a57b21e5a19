#!/usr/bin/env bash
# marrowdale-uci in a real client: games in Debian's xboard, run without
# its window (-noGUI) on a virtual X display (xvfb-run), with the engine
# behind the polyglot adapter (UCI to xboard's protocol), against
# Debian's fairymax: two at 3 seconds a game and 0.05 a move, and two at
# 1 second a game with xboard pondering (polyglot's go ponder and
# ponderhit). Then each saved PGN is checked: two finished games,
# marrowdale-uci White in one and Black in the other, neither lost by
# marrowdale-uci's illegal move, crash or clock, and pgn-extract reads
# both to their end (marrowdale replay reads both too).
#
#   UCI=build/marrowdale-uci MARROWDALE=build/marrowdale scripts/xboard-test.sh
#
# The table is the one the exactness gate records for the annotated
# self-play games. Exits 77 (a skip) when a program it needs is missing;
# scripts/install-deps.sh installs them all.
set -u
cd "$(dirname "$0")/.."
uci=$(realpath "${UCI:-build/marrowdale-uci}")
marrowdale=${MARROWDALE:-build/marrowdale}
for program in /usr/games/xboard /usr/games/polyglot /usr/games/fairymax \
    /usr/games/pgn-extract "$uci"; do
  [ -x "$program" ] || { echo "xboard test skipped: $program is missing"; exit 77; }
done
command -v xvfb-run > /dev/null || { echo "xboard test skipped: xvfb-run is missing"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-xboard.XXXXXX")
trap 'rm -rf "$work"' EXIT
zcat tests/exactness/selfplay-annotated.dat.gz > "$work/table.dat"
cat > "$work/marrowdale.ini" <<INI
[PolyGlot]
EngineName = marrowdale-uci
EngineDir = $work
EngineCommand = $uci $work/table.dat
Log = true
LogFile = $work/polyglot.log
Resign = false
[Engine]
Hash = 16
INI

fail() {
  echo "xboard test: $*"
  echo "--- games"; cat "$work"/*.pgn 2> /dev/null
  echo "--- xboard"; grep -v -e ALSA -e aplay "$work/xboard.out" | tail -n 20
  echo "--- polyglot.log (end)"; tail -n 20 "$work/polyglot.log" 2> /dev/null
  exit 1
}

# xboard keeps its settings in the user's home: a scratch settings file,
# not saved on exit, so that the user's are neither read nor written.
touch "$work/xboardrc"

# Two games at a control (xboard's -tc and -inc) into $work/NAME.pgn.
play() {
  local name=$1 tc=$2 inc=$3 ponder=$4
  (cd "$work" && HOME=$work timeout 300 xvfb-run -a /usr/games/xboard -noGUI -xexit \
    -settingsFile "$work/xboardrc" -saveSettingsOnExit false \
    -fcp "/usr/games/polyglot $work/marrowdale.ini" -fd "$work" \
    -scp /usr/games/fairymax -sd "$work" \
    -matchGames 2 -matchPause 100 -tc "$tc" -inc "$inc" -autoCallFlag true \
    -ponderNextMove "$ponder" \
    -saveGameFile "$work/$name.pgn" > "$work/xboard.out" 2>&1) ||
    fail "xboard did not finish the games at $tc + $inc (status $?)"
}

# The games a PGN holds that marrowdale-uci lost by its illegal move, its
# crash or its clock: those whose last comment says so of its colour (a
# loss on time against a bare king is a draw, and still its flag).
faults() {
  awk '
    /^\[White "/ { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white) }
    /^\[Black "/ { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black) }
    /^\[Result "/ { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result) }
    /\{[^}]*\}/ { last = $0 }
    /^\[Event / && seen { judge() }
    /^\[Event / { seen = 1 }
    END { if (seen) judge() }
    function judge(   guilty) {
      if (last !~ /illegal|crash|forfeit|on time|disconnect|exit/) { last = ""; return }
      if (last ~ /White wins/) guilty = "Black"
      else if (last ~ /Black wins/) guilty = "White"
      else guilty = result == "1-0" ? "Black" : "White"
      if ((guilty == "White" ? white : black) == "marrowdale-uci") print last
      last = ""
    }' "$1"
}

# Checks the two games of $work/FILE.pgn, played at NAME.
check() {
  local pgn=$work/$1.pgn name=$2
  [ -f "$pgn" ] || fail "xboard saved no games at $name"
  games=$(grep -c '^\[Event ' "$pgn")
  [ "$games" -eq 2 ] || fail "$games games saved at $name, not 2"
  finished=$(grep -c -E '^\[Result "(1-0|0-1|1/2-1/2)"\]' "$pgn")
  [ "$finished" -eq 2 ] || fail "$finished finished games at $name, not 2"
  [ "$(grep -c '^\[White "marrowdale-uci"\]' "$pgn")" -eq 1 ] &&
    [ "$(grep -c '^\[Black "marrowdale-uci"\]' "$pgn")" -eq 1 ] ||
    fail "marrowdale-uci did not play each colour once at $name"
  lost=$(faults "$pgn")
  [ -z "$lost" ] || fail "at $name marrowdale-uci lost by an illegal move, a crash or the clock: $lost"
  /usr/games/pgn-extract -s -o "$work/checked.pgn" "$pgn" 2> "$work/pgn-extract.err" ||
    fail "pgn-extract failed"
  [ ! -s "$work/pgn-extract.err" ] || fail "pgn-extract: $(cat "$work/pgn-extract.err")"
  [ "$(grep -c '^\[Event ' "$work/checked.pgn")" -eq 2 ] ||
    fail "pgn-extract did not read both games at $name"
  # The tool's reader takes both games too (its replay follows the
  # learner's board, which may stop at a legal move: see docs/tool.md).
  if [ -x "$marrowdale" ]; then
    read_games=$("$marrowdale" replay --json "$pgn" | grep -c '^{"game":')
    [ "$read_games" -eq 2 ] || fail "marrowdale replay reads $read_games games at $name, not 2"
  fi
  echo "xboard test: 2 games against fairymax at $name, $(grep -o '^\[Result "[^"]*"' "$pgn" |
    sed 's/^\[Result "//; s/"$//' | tr '\n' ' ')(marrowdale-uci White first); pgn-extract reads both"
}

play three 0:03 0.05 false
check three "3 s + 0.05"
play one 0:01 0 true
check one "1 s + 0, pondering"
