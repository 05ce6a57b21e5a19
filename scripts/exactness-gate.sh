#!/usr/bin/env bash
# The exactness gate: runs the learning utility on pinned inputs and checks
# that everything it writes from the harvest on (the time line aside) and
# the network.dat it leaves are, byte for byte, those recorded in the
# repository. Every change to the speed of the learning must pass it.
#
#   scripts/exactness-gate.sh                check
#   scripts/exactness-gate.sh --golden-only  check the golden games alone
#   scripts/exactness-gate.sh --record       write the recorded outputs anew
#
# Inputs: tests/golden/learn_run.pgn (recorded in tests/golden/; checked
# also as packed by gzip, xz and zstd, learn_run.pgn.gz, .xz, .zst) and, when
# the shared game folder is beside the project, its selfplay-annotated.pgn
# (recorded in tests/exactness/, the weight file gzipped). Every input is
# learned on each thread count of THREADS (default "1 2 3 8 default";
# "default" runs without --threads, on the machine's hardware threads),
# and every run must give the recorded bytes: the same for any count.
# Three is there because an odd split finds order faults an even one
# hides. --record learns once, on one thread. Each run starts in an empty
# directory, without a network.dat. LEARN names the program (default
# build/marrowdale-learn). Exit status 0 when every run matches.
set -u
cd "$(dirname "$0")/.."
learn=$(realpath "${LEARN:-build/marrowdale-learn}")
[ -x "$learn" ] || { echo "exactness gate: $learn is not built" >&2; exit 2; }
record=false
golden_only=false
case "${1:-}" in
  --record) record=true ;;
  --golden-only) golden_only=true ;;
  "") ;;
  *) echo "usage: scripts/exactness-gate.sh [--record | --golden-only]" >&2; exit 2 ;;
esac
thread_counts=${THREADS:-1 2 3 8 default}
$record && thread_counts=1

work=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-gate.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# The learning's part of the console output: from the harvest line up to
# the line that reports the time, which is left out.
learning_part() {
  sed -n '/^Processing pgn games: /,/^Time: /p' "$1" | grep -v '^Time: '
}

# Runs the utility on $1 with the thread count $4 in a fresh directory;
# compares with the text $2 and the weight file $3 (gzipped when its name
# ends in .gz).
check() {
  local games=$1 text=$2 network=$3 threads=$4 name
  local options=()
  [ "$threads" = default ] || options=(--threads "$threads")
  name="$(basename "$games" .pgn), threads $threads"
  mkdir "$work/$name"
  local start=$(date +%s%N)
  local status=0
  (cd "$work/$name" &&
    printf '%s\nno\n' "$games" | "$learn" "${options[@]}" > output.txt) ||
    status=$?
  local seconds=$(( ($(date +%s%N) - start) / 1000000000 ))
  # A run that failed is neither recorded nor compared, even when what it
  # printed before failing matches.
  if [ "$status" -ne 0 ]; then
    echo "exactness gate: $name: the utility ended with status $status ($seconds s)"
    failures=$((failures + 1))
    return
  fi
  learning_part "$work/$name/output.txt" > "$work/$name/learning.txt"
  if $record; then
    cp "$work/$name/learning.txt" "$text"
    case $network in
      *.gz) gzip -9n < "$work/$name/network.dat" > "$network" ;;
      *) cp "$work/$name/network.dat" "$network" ;;
    esac
    echo "exactness gate: recorded $name ($seconds s)"
    return
  fi
  local expected="$work/$name/expected.dat"
  case $network in
    *.gz) gunzip -c "$network" > "$expected" ;;
    *) cp "$network" "$expected" ;;
  esac
  local verdict=identical
  if ! cmp -s "$work/$name/learning.txt" "$text"; then
    verdict="console output differs"
    diff "$text" "$work/$name/learning.txt" | head -n 10
    failures=$((failures + 1))
  elif ! cmp "$expected" "$work/$name/network.dat"; then
    verdict="network.dat differs"
    failures=$((failures + 1))
  fi
  echo "exactness gate: $name: $verdict ($seconds s)"
}

for threads in $thread_counts; do
  check "$(realpath tests/golden/learn_run.pgn)" tests/golden/learn_run.txt \
    tests/golden/learn_run.dat "$threads"
done
# The same games packed by gzip, xz and zstd give the same bytes; the
# reading is done before the learning, so one thread count (the first)
# checks it.
$record || for packed in tests/golden/learn_run.pgn.{gz,xz,zst}; do
  check "$(realpath "$packed")" tests/golden/learn_run.txt \
    tests/golden/learn_run.dat "${thread_counts%% *}"
done
annotated=../shared/data/selfplay-annotated.pgn
if $golden_only; then
  :
elif [ -f "$annotated" ]; then
  for threads in $thread_counts; do
    check "$(realpath "$annotated")" tests/exactness/selfplay-annotated.txt \
      tests/exactness/selfplay-annotated.dat.gz "$threads"
  done
else
  echo "exactness gate: selfplay-annotated: skipped ($annotated is absent)"
fi
exit $((failures > 0))
