#!/usr/bin/env bash
# marrowdale-uci at short clocks without increment, kept as a GUI keeps
# them and as the match keeps them: 20 self-play games of up to 400 plies
# at 1 s + 0 and 20 at 200 ms + 0, through a scripted GUI (clock_bench:
# each engine's time runs from its go to its bestmove) and through
# marrowdale match --tc, with no game adjudicated a win. Fails when a game
# is lost on time; prints the least time left of every run.
#
#   UCI=build/marrowdale-uci MARROWDALE=build/marrowdale \
#     CLOCK_BENCH=build/clock_bench scripts/clock-test.sh
#
# CONCURRENCY (default 2) games run at once; GAMES (default 20) a run.
set -u
cd "$(dirname "$0")/.."
uci=$(realpath "${UCI:-build/marrowdale-uci}")
marrowdale=${MARROWDALE:-build/marrowdale}
bench=${CLOCK_BENCH:-build/clock_bench}
concurrency=${CONCURRENCY:-2}
games=${GAMES:-20}
for program in "$uci" "$marrowdale" "$bench"; do
  [ -x "$program" ] || { echo "clock test: $program is not built" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-clock.XXXXXX")
trap 'rm -rf "$work"' EXIT
zcat tests/exactness/selfplay-annotated.dat.gz > "$work/table.dat"
engine="$uci $work/table.dat"

status=0
echo "load: $(uptime)"
for tc in 1+0 0.2+0; do
  "$bench" --tc "$tc" --games "$games" --concurrency "$concurrency" \
    "$engine" > "$work/gui.txt" || status=1
  echo "scripted GUI: $(tail -n 1 "$work/gui.txt")"
  "$marrowdale" match "uci:$engine" "uci:$engine" --name-a A --name-b B \
    --tc "$tc" --games "$games" --concurrency "$concurrency" \
    --no-win-adjudication --json > "$work/match.json" || status=1
  forfeits=$(grep -o '"no move in time": *[0-9]*' "$work/match.json" |
    grep -o '[0-9]*$')
  least=$(tr -d '\n ' < "$work/match.json" |
    grep -o '"leastTimeLeft":{[^}]*}')
  echo "marrowdale match --tc $tc: ${forfeits:-0} lost on time; $least"
  [ -z "$forfeits" ] || status=1
done
exit $status
