#!/usr/bin/env bash
# Installs what is missing, builds Kiravo and runs every test: first an optimised build in
# build/, a check that every source is formatted as .clang-format says, the analysis tests and
# kiravo-cli's batches under ThreadSanitizer (build-tsan/), then a clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, which runs every test again
# and a bounded run of each fuzz target (60 s for the capture run, 25 s for each other; the
# seed is printed). Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
kiravo_install "${KIRAVO_BUILD_PACKAGES[@]}" "${KIRAVO_TEST_PACKAGES[@]}" \
    "${KIRAVO_SANITIZER_PACKAGES[@]}"

jobs=$(nproc 2>/dev/null || echo 2)

echo "== optimised build and tests =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRAVO_WERROR=ON
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

echo "== format check =="
# Every source as .clang-format lays it out; a file that differs is named with its first line.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

echo "== clang-tidy =="
# .clang-tidy's checks over every source the optimised build compiles, from its
# compile_commands.json. Generated files (moc, resources) live in build/ and are left out by the
# file pattern; the header filter names only the project's own headers.
tidy=(run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p build -quiet -j "$jobs")
"${tidy[@]}" "^$PWD/(analysis|app|bench|chart|cli|python|tests)/"

echo "== ThreadSanitizer build, analysis tests =="
# The readers' threads, the rate file's writer and their hand-overs, on every path.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DKIRAVO_SANITIZE_THREAD=ON -DKIRAVO_BUILD_WINDOW=OFF \
    -DKIRAVO_BUILD_BENCH=OFF -DKIRAVO_WERROR=ON
cmake --build build-tsan --parallel "$jobs" --target kiravo_analysis_tests kiravo-cli
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/kiravo_analysis_tests --gtest_brief=1
# kiravo-cli's batches: files read at once on worker threads, their reports handed back in order.
TSAN_OPTIONS=halt_on_error=1 KIRAVO_CLI=build-tsan/cli/kiravo-cli KIRAVO_EXAMPLES=examples \
    PYTHONDONTWRITEBYTECODE=1 python3 tests/cli/batch_test.py Batch_Table Batch_Order

echo "== sanitizer build and tests, bounded fuzz run =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DKIRAVO_SANITIZE=ON -DKIRAVO_BUILD_FUZZ=ON -DKIRAVO_WERROR=ON
cmake --build build-asan --parallel "$jobs"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export KIRAVO_FUZZ_SEED=${KIRAVO_FUZZ_SEED:-$(( $(date +%s) % 1000000 ))}
echo "fuzz seed: $KIRAVO_FUZZ_SEED (replay: KIRAVO_FUZZ_SEED=$KIRAVO_FUZZ_SEED ./test.sh)"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
