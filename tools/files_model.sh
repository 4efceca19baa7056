#!/usr/bin/env bash
# Long runs of the files service against its model (backend/files_model_test.cpp): random
# rounds of the editor's commands mixed with another program's changes, the write timer and
# the poll, every pattern mixed in, the patterns the short run leaves out too.
#   tools/files_model.sh [seeds] [steps per seed] [findings file]
# Seeds as a list or a range ("1,5,9" or "1-10"; default 1-10), steps per seed (default
# 1000). Each failing round is shrunk to its fewest steps and printed; with a findings
# file the shrunk rounds are appended to it. Prints the counts (steps, rounds, seeds,
# failures) and fails when a round failed. Builds the back end's tests in build/ first.
set -euo pipefail
seeds=${1:-1-10}
steps=${2:-1000}
findings=${3:-}
if [ -n "$findings" ]; then findings=$(realpath -m "$findings"); fi
cd "$(dirname "$0")/.."

if [[ $seeds =~ ^([0-9]+)-([0-9]+)$ ]]; then
  seeds=$(seq -s, "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
fi

[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 4 --target vesk_backend_tests >/dev/null

status=0
(cd build/backend &&
  VESK_FILES_MODEL_SEEDS=$seeds VESK_FILES_MODEL_STEPS=$steps VESK_FILES_MODEL_PATTERNS=all \
    VESK_FILES_MODEL_FINDINGS=$findings ./vesk_backend_tests --gtest_filter='FilesModel.*' --gtest_brief=1 \
    2> >(grep -v '^vesk: ' >&2)) || status=$?
exit $status
