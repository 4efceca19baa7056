#!/usr/bin/env bash
# Node headers against g++ at scale: builds vesk-cli and the vesk-cli tests in build/, then
# runs the differential test of cli/node_gxx_test.cpp over <count> generated node headers
# from <seed> (defaults: seed 1, 3000 headers). It prints the counts (headers by kind,
# members, equal, named at their line, silent differences) and each silent difference
# with its form; it fails when there is one. ALL_FORMS=1 also writes the forms the test's
# table has switched off; KEEP=<folder> keeps the generated projects there.
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${1:-1}
count=${2:-3000}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${JOBS:-4}" --target vesk-cli vesk_cli_tests >/dev/null
status=0
VESK_GXX_SEED=$seed VESK_GXX_COUNT=$count VESK_GXX_ALL_FORMS=${ALL_FORMS:-0} VESK_GXX_KEEP=${KEEP:-} \
  build/cli/vesk_cli_tests --gtest_filter=NodeGxx.GeneratedHeadersGiveGxxValues --gtest_brief=1 \
  >build/node_gxx_diff.log 2>&1 || status=$?
grep -E '^(node headers|  silent:|SILENT)' build/node_gxx_diff.log || true
[ "$status" -eq 0 ] || echo "node_gxx_diff: silent differences (the whole output is in build/node_gxx_diff.log)"
exit "$status"
