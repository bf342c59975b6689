#!/usr/bin/env bash
# Runs every fuzz target over its committed seeds, then for SECONDS more.
# usage: run-fuzz.sh BUILD_DIR SECONDS [SEED]
# A fixed SEED makes a short run repeat the same inputs, so a check that passed
# here passes on another machine; without it each run explores new ground.
set -euo pipefail
build="$1"; seconds="${2:-60}"; seed="${3:-}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="$build/fuzz-targets.txt"
[ -s "$list" ] || { echo "fuzz: no targets"; exit 0; }
failed=0; ran=0
while IFS= read -r t; do
  [ -n "$t" ] || continue
  bin="$(find "$build/fuzz" -type f -name "$t" -perm -u+x | head -1)"
  [ -n "$bin" ] || { echo "fuzz: $t not built"; failed=$((failed+1)); continue; }
  seeds="$top/fuzz/corpus/$t"
  work="$(mktemp -d)"
  mkdir -p "$seeds"
  echo "fuzz: $t for ${seconds}s"
  seed_arg=(); [ -z "$seed" ] || seed_arg=(-seed="$seed")
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 "$bin" -max_total_time="$seconds" "${seed_arg[@]}" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" "$seeds" >"$work.log" 2>&1; then
    echo "fuzz: $t FAILED"; tail -40 "$work.log"; failed=$((failed+1))
  fi
  ran=$((ran+1))
  rm -rf "$work" "$work.log"
done < "$list"
echo "fuzz: $((ran-failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
