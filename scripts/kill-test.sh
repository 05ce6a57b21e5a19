#!/usr/bin/env bash
# Kills the learning utility with SIGKILL at random moments of a real
# learning run, over and over, and checks after every kill that network.dat
# is whole: the old file byte for byte, or a complete new one; and that once
# it is no longer the old file, network.dat.previous holds the old file.
#
#   scripts/kill-test.sh [KILLS]          (default 300)
#
# Environment: LEARN and MARROWDALE name the two programs (default
# build/marrowdale-learn and build/marrowdale), GAMES the PGN file the
# runs learn from (default data/sample.pgn), OLD the network.dat every run
# starts with (default tests/golden/learn_run.dat), JOBS how many runs go
# at once (default 2). Every other kill waits, after its random delay, for
# the next save to begin (a temporary file network.dat*.saving.<pid>) and
# lands inside it.
set -u
cd "$(dirname "$0")/.."
kills=${1:-300}
export LEARN=$(realpath "${LEARN:-build/marrowdale-learn}")
export MARROWDALE=$(realpath "${MARROWDALE:-build/marrowdale}")
export GAMES=$(realpath "${GAMES:-data/sample.pgn}")
export OLD=$(realpath "${OLD:-tests/golden/learn_run.dat}")
jobs=${JOBS:-2}
for program in "$LEARN" "$MARROWDALE"; do
  [ -x "$program" ] || { echo "kill test: $program is not built" >&2; exit 2; }
done

export WORK=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-kill.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
printf '%s\nno\n' "$GAMES" > "$WORK/answers"

# One uninterrupted run: its length spreads the kills over the whole run,
# and its file is the one every completed run must leave.
mkdir "$WORK/whole"
cp "$OLD" "$WORK/whole/network.dat"
start=$(date +%s%N)
(cd "$WORK/whole" && "$LEARN" < "$WORK/answers" > output.txt) ||
  { echo "kill test: the uninterrupted run failed" >&2; exit 1; }
export RUN_MS=$(( ($(date +%s%N) - start) / 1000000 ))
# It must have saved, which keeps the old file beside the new one (the new
# file may hold the same bytes: learning the golden games again from their
# own table does); otherwise every kill would leave the old file and prove
# nothing.
if ! cmp -s "$OLD" "$WORK/whole/network.dat.previous" ||
   ! "$MARROWDALE" check "$WORK/whole/network.dat" > /dev/null; then
  echo "kill test: the uninterrupted run saved no whole file" >&2
  exit 1
fi
echo "kill test: an uninterrupted run takes $RUN_MS ms; $kills kills follow, $jobs at a time"

# Whether folder $1 holds a temporary file of a save.
saving() { compgen -G "$1/network.dat*.saving.*" > /dev/null; }
export -f saving

# One run and one kill. Prints one word: old, new or finished, followed by
# "inside-save" when the kill left a temporary file behind and "previous"
# when the old file was kept as network.dat.previous; a file that is
# neither old nor whole, or a new file without the old one kept beside it,
# prints "broken" with the reason.
trial() {
  local dir="$WORK/$1"
  mkdir "$dir" && cp "$OLD" "$dir/network.dat"
  (cd "$dir" && exec "$LEARN" < "$WORK/answers" > output.txt) &
  local pid=$!
  local delay=$(( (RANDOM * 32768 + RANDOM) % RUN_MS ))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  if (( $1 % 2 == 0 )); then
    while ! saving "$dir" && kill -0 "$pid" 2> /dev/null; do :; done
  fi
  local outcome=finished
  kill -KILL "$pid" 2> /dev/null && outcome=killed
  wait "$pid" 2> /dev/null
  local extra=""
  saving "$dir" && extra=" inside-save"
  if cmp -s "$OLD" "$dir/network.dat"; then
    [ "$outcome" = killed ] && outcome=old
  elif verdict=$("$MARROWDALE" check "$dir/network.dat"); then
    [ "$outcome" = killed ] && outcome=new
  else
    echo "broken run $1 after ${delay} ms: $verdict"
    return
  fi
  if ! cmp -s "$OLD" "$dir/network.dat" && ! cmp -s "$OLD" "$dir/network.dat.previous"; then
    echo "broken run $1 after ${delay} ms: network.dat was replaced but the old file is not kept"
    return
  fi
  if [ -e "$dir/network.dat.previous" ] && ! cmp -s "$OLD" "$dir/network.dat.previous"; then
    echo "broken run $1 after ${delay} ms: network.dat.previous is not the old file"
    return
  fi
  if [ "$outcome" = finished ] && ! cmp -s "$WORK/whole/network.dat" "$dir/network.dat"; then
    echo "broken run $1: a finished run left another file than the whole run"
    return
  fi
  [ -e "$dir/network.dat.previous" ] && extra="$extra previous"
  echo "$outcome$extra"
  rm -rf "$dir"
}
export -f trial

seq 1 "$kills" | xargs -P "$jobs" -I{} bash -c 'trial {}' > "$WORK/outcomes"

count() { grep -c "$1" "$WORK/outcomes"; }
echo "kill test: old file kept $(count '^old'), complete new file $(count '^new')," \
  "run ended before its kill $(count '^finished'), kills inside a save $(count 'inside-save')," \
  "old file kept as network.dat.previous $(count ' previous$')," \
  "broken $(count '^broken')"
if grep '^broken' "$WORK/outcomes"; then exit 1; fi
[ "$(wc -l < "$WORK/outcomes")" -eq "$kills" ] ||
  { echo "kill test: some runs gave no outcome" >&2; exit 1; }
