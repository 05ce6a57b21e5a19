#!/usr/bin/env bash
# Both programs where memory runs short, measured by hand (minutes, and the
# shared game folder beside the project):
#
#   - the 11,900 shared self-play games learned under address-space limits
#     of 200, 300, 600 and 1,400 MB (ulimit -v), on the machine's threads
#     and on 4, from a finished table: every run must end with the
#     documented out-of-memory line and status, and leave the table it
#     started from byte for byte, or kept in network.dat.previous beside
#     an unfinished one that the journal names (the next run says so);
#   - packed bombs under a limit of 3 GB: 20 GB of NUL bytes, one word,
#     one unclosed comment and one movetext of 20 GB, and 26 million copies
#     of one shared game, with and without its tags, each packed by zstd
#     as it is made; the peak resident memory of each reading (GNU time)
#     and how it ends.
#
#   scripts/memory-limits.sh [--limits-only | --bombs-only]
#
# LEARN and MARROWDALE name the two programs (default build/marrowdale-learn
# and build/marrowdale); BOMB_BYTES the size of a bomb (default 20 GB). The
# plain build only: the sanitizers' shadow memory ignores the limits.
set -u
cd "$(dirname "$0")/.."
learn=$(realpath "${LEARN:-build/marrowdale-learn}")
marrowdale=$(realpath "${MARROWDALE:-build/marrowdale}")
bomb_bytes=${BOMB_BYTES:-20000000000}
start=$(realpath tests/golden/learn_run.dat)
shared=$(realpath ../shared/data 2> /dev/null) ||
  { echo "memory limits: no shared game folder beside the project"; exit 77; }
plain=$shared/selfplay-plain.pgn
annotated=$shared/selfplay-annotated.pgn
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# What folder $1 holds of the table it started from.
start_table() {
  if cmp -s "$start" "$1/network.dat"; then
    echo "the start table as it was"
  elif [ -f "$1/network.dat.journal" ] && cmp -s "$start" "$1/network.dat.previous" &&
    (cd "$1" && echo quit | "$learn" | grep -q "left by a run that did not finish"); then
    echo "an unfinished table, the start table kept beside it"
  else
    echo "LOST"
  fi
}

# One run of program $1 (learn or tool) under the limit $2 KiB on threads
# $3 ("default" for the machine's): one line of figures.
limited_run() {
  local program=$1 limit=$2 threads=$3 options=() dir status last
  [ "$threads" = default ] || options=(--threads "$threads")
  dir=$work/$limit-$threads-$program
  mkdir "$dir" && cp "$start" "$dir/network.dat"
  local t0=$(date +%s%N)
  if [ "$program" = learn ]; then
    (cd "$dir" && printf '%s\n%s\nno\n' "$plain" "$annotated" |
      (ulimit -v "$limit"; exec "$learn" "${options[@]}") > out 2> errors)
    status=$?
    last=$(tail -n 1 "$dir/out")
    expected="Error: out of memory; the run ends here. network.dat keeps the weights of the last save."
    [ "$status" -eq 1 ] && [ "$last" = "$expected" ] || failures=$((failures + 1))
  else
    (cd "$dir" && (ulimit -v "$limit"; exec "$marrowdale" learn "$plain" "$annotated" "${options[@]}") > out 2> errors)
    status=$?
    last=$(tail -n 1 "$dir/errors")
    [ "$status" -eq 2 ] && [ "$last" = "marrowdale: out of memory" ] || failures=$((failures + 1))
  fi
  local t1=$(date +%s%N)
  local kept=$(start_table "$dir")
  [ "$kept" = LOST ] && failures=$((failures + 1))
  printf '| %s | %s | %s | %s | %.1f s | %s | %s | %s |\n' "$((limit / 1000)) MB" "$threads" \
    "$([ "$program" = learn ] && echo marrowdale-learn || echo "marrowdale learn")" "$status" \
    "$(echo "($t1 - $t0) / 1000000000" | bc -l)" \
    "$(grep -c -e "^Fitting weights" -e "^type " "$dir/out")" "$last" "$kept"
}

if [ "${1:-}" != --bombs-only ]; then
  echo "| limit | threads | program | status | time | types begun | last line | network.dat |"
  echo "|---|---|---|---:|---:|---:|---|---|"
  for limit in 200000 300000 600000 1400000; do
    for threads in default 4; do
      limited_run learn "$limit" "$threads"
      limited_run tool "$limit" "$threads"
    done
  done
fi

# A bomb: the text that command $2 writes, packed by zstd as it comes into
# $work/$1.pgn.zst, then read by both programs under a limit of 3 GB.
bomb() {
  local name=$1 make=$2 file=$work/$1.pgn.zst
  bash -c "$make" 2> /dev/null | zstd -q -1 > "$file"
  local packed=$(stat -c %s "$file")
  for program in learn tool; do
    local dir=$work/bomb-$name-$program
    mkdir "$dir"
    if [ "$program" = learn ]; then
      (cd "$dir" && echo "../$name.pgn.zst" no |
        (ulimit -v 3000000; exec /usr/bin/time -f "%e s %M KiB" "$learn") > out 2> errors)
    else
      (cd "$dir" &&
        (ulimit -v 3000000; exec /usr/bin/time -f "%e s %M KiB" "$marrowdale" learn "../$name.pgn.zst") > out 2> errors)
    fi
    local status=$?
    local figures=$(tail -n 1 "$dir/errors")
    [[ "$figures" =~ ^([0-9.]+)\ s\ ([0-9]+)\ KiB$ ]] || figures="0 s 0 KiB"
    local said=$(grep -v -e " KiB$" -e "^Command exited" "$dir/errors" | head -n 1)
    [ -n "$said" ] || said=$(tail -n 1 "$dir/out")
    printf '| %s | %s | %s | %s | %s s | %s MB | %s |\n' "$name" "$((packed / 1000)) kB" \
      "$([ "$program" = learn ] && echo marrowdale-learn || echo "marrowdale learn")" "$status" \
      "$(awk '{print $1}' <<< "$figures")" "$(($(awk '{print $3}' <<< "$figures") / 1000))" "$said"
  done
}

if [ "${1:-}" != --limits-only ]; then
  game=$(awk 'NR > 1 && /^\[Event / { exit } { print }' "$plain")
  movetext=$(grep -v '^\[' <<< "$game")
  game_bytes=$(($(wc -c <<< "$game")))
  copies=$((bomb_bytes / game_bytes))
  echo
  echo "bombs of $bomb_bytes bytes; $copies copies of a game of $game_bytes bytes"
  echo "| bomb | packed | program | status | time | peak memory | what it says |"
  echo "|---|---:|---|---:|---:|---:|---|"
  bomb nul "head -c $bomb_bytes /dev/zero"
  bomb word "head -c $bomb_bytes /dev/zero | tr '\\0' x"
  bomb comment "printf '1. e4 {'; head -c $bomb_bytes /dev/zero | tr '\\0' ' '"
  bomb movetext "yes '1. e4 e5 2. Nf3 Nc6 3. Bb5 a6' | head -c $bomb_bytes"
  bomb copies "yes '$game' | head -n $((copies * $(wc -l <<< "$game")))"
  bomb movetext-copies "yes '$movetext' | head -n $((copies * $(wc -l <<< "$movetext")))"
fi

[ "$failures" -eq 0 ] || echo "FAILED: $failures runs did not end as documented"
exit $((failures > 0))
