#!/usr/bin/env bash
# The window benchmark on a tiny catalogue: it refuses bad arguments with exit code 2, runs to
# the end and prints every row of its table. Nothing is timed against a target here.
#   smoke.sh BENCH_WINDOW_WRAPPER
set -u
bench=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

for bad in "--songs 5" "--samples 0" "--runs" "--frobnicate 1" "--work" "--cpus 99999" "--cpus 3-1" "--cpus 1,"; do
  # shellcheck disable=SC2086
  "$bench" $bad >/dev/null 2>&1
  rc=$?
  [ "$rc" -eq 2 ] || fail "'$bad' ended with $rc, not 2"
done
"$bench" --help | grep -q "unshare -n" || fail "--help does not say to run it in a private network namespace"

work=$(mktemp -d "${TMPDIR:-/tmp}/qim-bench-window-smoke.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# Pinned to the CPUs this test may use: the option's whole path, whatever the machine.
cpus=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
out=$("$bench" --songs 300 --samples 1 --runs 1 --work "$work" --cpus "$cpus")
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 0 ] || fail "the benchmark ended with $rc"
for row in "^load average at start: [0-9.]+ [0-9.]+ [0-9.]+$" "^CPUs: the stand-in machine \\(and this process\\) on [0-9]+," \
           "^catalogue: 300 songs$" "^load average at end: [0-9.]+ [0-9.]+ [0-9.]+$" \
           "^\\| one letter \\|" "^\\| common word \\|" "^\\| rare word \\|" "^\\| Cyrillic \\|" "^\\| typo \\|" \
           "^\\| empty text \\|" "^\\| all \\|" \
           "^\\| last key \\(key events\\) -> new list presented, less the debounce, p50 \\| [0-9.]+ ms \\| [0-9.]+ ms \\| <= [0-9.]+ ms" \
           "^\\| last key \\(XTest, from outside\\) -> new list presented, less the debounce, p95 \\|" \
           "^\\| debounced search call -> new list presented, p95" \
           "process start -> Ready" "first start \\(download, index, cache\\)" "resident memory at Ready: [0-9]" \
           "after [0-9]+ searches: [0-9]+ MB" "idle after the searches, nothing changing but" "background music streaming, .*: GUI thread [0-9.]+ wake-ups/s, [0-9.]+ redraws/s" "word queries: p50" "empty text \\([0-9]+ rows"; do
  grep -Eq -- "$row" <<<"$out" || fail "no row matching '$row'"
done
# Every query was measured in both windows: six rows, none of their figures missing; the ones
# typed from outside only where XTest is there.
queries=$(grep -E '^\| (one letter|common word|rare word|Cyrillic|typo|empty text) \| "' <<<"$out")
rows=$(grep -c . <<<"$queries")
[ "$rows" -eq 6 ] || fail "$rows query rows, not 6"
# Fields split at " | ": the name, the text, then the window's three and the reference's three.
columns="3 4 6 7"
grep -q "^XTest not available" <<<"$out" || columns="3 4 5 6 7 8"
missing=$(awk -F' [|] ' -v columns="$columns" '
  BEGIN { n = split(columns, c, " ") }
  { for (i = 1; i <= n; i++) if ($c[i] !~ /^-?[0-9.]+ \/ -?[0-9.]+( [|])?$/) bad++ }
  END { print bad + 0 }' <<<"$queries")
[ "$missing" -eq 0 ] || fail "$missing figures missing from the query rows"
echo "bench-window smoke: every row printed"
