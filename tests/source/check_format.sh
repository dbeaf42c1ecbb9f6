#!/usr/bin/env bash
# Every C++ file of src/ and tests/ as clang-format, under the root's
# .clang-format, writes it: the one look, kept by the test command.
#   check_format.sh ROOT
set -euo pipefail
cd "$1"
git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' | xargs -0 clang-format --dry-run --Werror
