#!/usr/bin/env bash
# The window benchmark on a tiny catalogue: it refuses bad arguments with exit code 2, runs to
# the end and prints every row of its table. Nothing is timed against a target here.
#   smoke.sh BENCH_WINDOW_WRAPPER
set -u
bench=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

for bad in "--songs 5" "--samples 0" "--runs" "--frobnicate 1" "--work" "--cpus 99999" "--cpus 3-1" "--cpus 1," "--sizes 5,300" "--sizes 300,"; do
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
num='[0-9]+(\.[0-9]+)?'
for row in "^load average at start: $num $num $num$" "^CPUs: the stand-in machine \(and this process\) on [0-9]+," \
           "^catalogue: 300 songs$" "^## 300 songs$" "^load average at end: $num $num $num$" \
           "^\| one letter \|" "^\| common word \|" "^\| rare word \|" "^\| Cyrillic \|" "^\| typo \|" \
           "^\| empty text \|" "^\| all \|" \
           "^\| last key \(key events\) -> new list presented, less the debounce, p50 \| $num ms \| $num ms \| <= $num ms" \
           "^\| last key \(key events\) -> new list presented, less the debounce, p95 \| $num ms \| $num ms \| <= $num ms" \
           "^\| last key \(XTest, from outside\) -> new list presented, less the debounce, p50 \|" \
           "^\| last key \(XTest, from outside\) -> new list presented, less the debounce, p95 \|" \
           "^\| debounced search call -> new list presented, p95 .* \| $num ms \| $num ms \| < $num ms \|" \
           "^\| process start -> Ready with a current copy and cache, median of 1 .* \| $num ms \| $num ms \| < $num ms \|" \
           "^\| first start \(download, index, cache\) -> Ready, median of [0-9]+ \| $num ms \| - \| < $num ms \|" \
           "^\| resident memory at Ready \| $num MB \| $num MB \| <= $num MB \(the reference \+ the index library's own $num MB" \
           "^\| resident memory growth over [0-9]+ searches .* \| -?$num MB \| -?$num MB \| <= the reference's \|" \
           "^\| nothing changing, the window in the background: GUI thread wake-ups \| $num /s \| $num /s \|" \
           "^\| nothing changing, the window in the background: redraws \| $num /s \| $num /s \| 0/s \|" \
           "^\| background music streaming, nothing else changing: GUI thread wake-ups \| $num /s \| - \| <= $num /s \|" \
           "^\| background music streaming, nothing else changing: redraws \| $num /s \| - \| <= $num/s" \
           "^\| first start, the controller's connected -> Ready .* \| $num ms \| - \| < $num ms \|" \
           "^\| start with a current copy and cache, the controller's start -> Ready.* \| $num ms \| - \| < $num ms \|" \
           "^\| KarCtrl::search -> filled model, word queries, p50 \| $num ms \|" \
           "^\| KarCtrl::search -> filled model, word queries, p99 \| $num ms \|" \
           "^\| KarCtrl::search -> filled model, empty text \(300 rows, artist then title\), p99 \| $num ms \|"; do
  grep -Eq -- "$row" <<<"$out" || fail "no row matching '$row'"
done
# Every figure's row has the five columns, the last one a verdict (or "-" where no target).
bad=$(grep -E '^\| ' <<<"$out" | grep -Ev '^\| (figure|query) \||^\|---' |
      grep -Ev '^\| (one letter|common word|rare word|Cyrillic|typo|empty text|all) \| ' |
      awk -F' [|] ' 'NF != 5 || $5 !~ /^(meets|MISSES|-) [|]$/' )
[ -z "$bad" ] || fail "rows without the figure / measured / reference / target / met? columns: $bad"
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
