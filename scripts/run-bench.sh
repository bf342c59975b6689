#!/usr/bin/env bash
# Runs every benchmark program of a build folder.
set -euo pipefail
build="${1:-build}"
for b in $(find "$build/bench" -type f -perm -u+x -name 'bench_*' | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 "${@:2}"
done
