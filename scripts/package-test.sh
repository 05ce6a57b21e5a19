#!/usr/bin/env bash
# The evaluator library as an engine gets it: installs a build into a
# scratch prefix with cmake --install, builds examples/ against the
# installed package outside the tree (find_package(marrowdale), the one
# target marrowdale::evaluator), and checks that the example's V of a few
# positions is, to the last bit, the V that marrowdale eval gives them.
#
#   scripts/package-test.sh BUILD_DIR
#
# Environment: MARROWDALE (the tool, default BUILD_DIR/marrowdale), CMAKE
# (default cmake), CXX (the compiler for the example, default the
# system's). Exit status 0 when every value matches.
set -u
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: package-test.sh BUILD_DIR}")
tool=${MARROWDALE:-$build/marrowdale}
cmake=${CMAKE:-cmake}
table=$PWD/tests/golden/learn_run.dat
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowdale-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

step() {
  local what=$1
  shift
  "$@" > "$work/step.log" 2>&1 ||
    { echo "package test: $what failed:"; tail -n 30 "$work/step.log"; exit 1; }
}

step "the install" "$cmake" --install "$build" --prefix "$work/prefix"
[ -f "$work/prefix/include/marrowdale/Evaluation.h" ] ||
  { echo "package test: the header is not installed"; exit 1; }
for installed in libmarrowdale.a marrowdaleConfig.cmake; do
  [ -n "$(find "$work/prefix" -name "$installed")" ] ||
    { echo "package test: $installed is not installed"; exit 1; }
done
step "configuring the example" "$cmake" -S examples -B "$work/example" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release \
  ${CXX:+-DCMAKE_CXX_COMPILER="$CXX"}
step "building the example" "$cmake" --build "$work/example"

# Positions of every kind of material, one with both kings castled.
fens=(
  "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
  "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"
  "r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 b - - 3 9"
  "6k1/5pp1/7p/8/3Q4/6P1/5P1P/q5K1 w - - 0 40"
  "8/5pk1/6p1/R7/5P2/6P1/r6P/6K1 b - - 1 35"
  "8/8/4k3/8/2P1p3/4K3/8/8 w - - 0 60"
)
castled="r4rk1/pp2qppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2Q1RK1 w - - 3 9"
"$work/example/evaluate_fens" "$table" "${fens[@]}" "$castled castled both" \
  > "$work/example.txt" ||
  { echo "package test: the example failed"; exit 1; }
printf '%s\n' "${fens[@]}" | "$tool" eval "$table" --batch - --json \
  > "$work/eval.jsonl" || { echo "package test: marrowdale eval failed"; exit 1; }
"$tool" eval "$table" "$castled" --castled both --json > "$work/castled.json" ||
  { echo "package test: marrowdale eval --castled failed"; exit 1; }

sed -n 's/^type \([0-9]*\) V = \(.*\)$/\1 \2/p' "$work/example.txt" > "$work/ours"
{
  sed -n 's/.*"type":\([0-9]*\),"value":\([^,}]*\).*/\1 \2/p' "$work/eval.jsonl"
  { tr -d ' \n' < "$work/castled.json"; echo; } |
    sed -n 's/.*"type":\([0-9]*\),.*"total":\([^,}]*\).*/\1 \2/p'
} > "$work/theirs"
count=$(wc -l < "$work/ours")
if [ "$count" -ne $(( ${#fens[@]} + 1 )) ] || [ "$(wc -l < "$work/theirs")" -ne "$count" ]; then
  echo "package test: $count values from the example, $(wc -l < "$work/theirs") from eval"
  exit 1
fi
# The same type and the same double: awk reads both numbers to doubles.
if paste -d ' ' "$work/ours" "$work/theirs" |
    awk '$1 != $3 || $2 + 0 != $4 + 0 { bad = 1; print "package test: differs: " $0 } END { exit bad }'; then
  echo "package test: the installed package gives eval's V for all $count positions"
else
  exit 1
fi
