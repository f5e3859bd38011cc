#!/usr/bin/env bash
# Developer helper: lands the current worktree's branch on main.  Rebases on
# main, builds and runs the release tests, then fast-forwards main (checked
# out in the integration worktree) to the branch.  Retries when main moved.
set -euo pipefail
main_tree=${MAIN_TREE:-/work/main}
branch=$(git rev-parse --abbrev-ref HEAD)
if ! git diff --quiet || ! git diff --cached --quiet; then
  echo "land: commit or stash your changes first" >&2
  exit 1
fi
jobs=${LAND_JOBS:-4}
exec 9>"$main_tree/../.land.lock"
echo "land: waiting for the landing lock" >&2
flock 9
for attempt in 1 2 3 4 5 6; do
  git rebase main
  if git merge-base --is-ancestor HEAD main; then
    echo "land: everything on this branch is on main already"
    exit 0
  fi
  cmake -S . -B build/land -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/land -j"$jobs"
  (cd build/land && ctest -j"$jobs" --timeout 300 --output-on-failure) >build/land/ctest.log 2>&1 || {
    tail -50 build/land/ctest.log; echo "land: tests failed" >&2; exit 1; }
  if git -C "$main_tree" merge --ff-only "$branch"; then
    echo "land: main is now $(git rev-parse --short main)"
    exit 0
  fi
  echo "land: main moved, retrying" >&2
  sleep $((RANDOM % 5 + 1))
done
echo "land: gave up" >&2
exit 1
