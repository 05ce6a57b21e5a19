#!/usr/bin/env bash
# marrowdale-uci in a real client: two games in Debian's xboard, run
# without its window (-noGUI) on a virtual X display (xvfb-run), with the
# engine behind the polyglot adapter (UCI to xboard's protocol), against
# Debian's fairymax, at 3 seconds a game and 0.05 a move. Then the saved
# PGN is checked: two finished games, marrowdale-uci White in one and
# Black in the other, neither lost by an illegal move, a crash or the
# clock, and pgn-extract reads both to their end (marrowdale replay reads
# both too).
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
  echo "--- games.pgn"; cat "$work/games.pgn" 2> /dev/null
  echo "--- xboard"; grep -v -e ALSA -e aplay "$work/xboard.out" | tail -n 20
  echo "--- polyglot.log (end)"; tail -n 20 "$work/polyglot.log" 2> /dev/null
  exit 1
}

# xboard keeps its settings in the user's home: a scratch settings file,
# not saved on exit, so that the user's are neither read nor written.
touch "$work/xboardrc"
(cd "$work" && HOME=$work timeout 300 xvfb-run -a /usr/games/xboard -noGUI -xexit \
  -settingsFile "$work/xboardrc" -saveSettingsOnExit false \
  -fcp "/usr/games/polyglot $work/marrowdale.ini" -fd "$work" \
  -scp /usr/games/fairymax -sd "$work" \
  -matchGames 2 -matchPause 100 -tc 0:03 -inc 0.05 -autoCallFlag true \
  -ponderNextMove false \
  -saveGameFile "$work/games.pgn" > "$work/xboard.out" 2>&1) ||
  fail "xboard did not finish the match (status $?)"

pgn=$work/games.pgn
[ -f "$pgn" ] || fail "xboard saved no games"
games=$(grep -c '^\[Event ' "$pgn")
[ "$games" -eq 2 ] || fail "$games games saved, not 2"
finished=$(grep -c -E '^\[Result "(1-0|0-1|1/2-1/2)"\]' "$pgn")
[ "$finished" -eq 2 ] || fail "$finished finished games, not 2"
[ "$(grep -c '^\[White "marrowdale-uci"\]' "$pgn")" -eq 1 ] &&
  [ "$(grep -c '^\[Black "marrowdale-uci"\]' "$pgn")" -eq 1 ] ||
  fail "marrowdale-uci did not play each colour once"
if grep -i -E 'illegal|crash|forfeit|on time|disconnect' "$pgn" > /dev/null; then
  fail "a game ended by an illegal move, a crash or the clock"
fi
/usr/games/pgn-extract -s -o "$work/checked.pgn" "$pgn" 2> "$work/pgn-extract.err" ||
  fail "pgn-extract failed"
[ ! -s "$work/pgn-extract.err" ] || fail "pgn-extract: $(cat "$work/pgn-extract.err")"
[ "$(grep -c '^\[Event ' "$work/checked.pgn")" -eq 2 ] ||
  fail "pgn-extract did not read both games"
# The tool's reader takes both games too (its replay follows the
# learner's board, which may stop at a legal move: see its README entry).
if [ -x "$marrowdale" ]; then
  read_games=$("$marrowdale" replay --json "$pgn" | grep -c '^{"game":')
  [ "$read_games" -eq 2 ] || fail "marrowdale replay reads $read_games games, not 2"
fi
echo "xboard test: 2 games against fairymax, $(grep -o '^\[Result "[^"]*"' "$pgn" |
  sed 's/^\[Result "//; s/"$//' | tr '\n' ' ')(marrowdale-uci White first); pgn-extract reads both"
