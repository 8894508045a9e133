#!/usr/bin/env bash
# The plain C++ toolkits (spline, dicom, study), where most of the product's template code
# lives, compile with the clang that `make test` installs (14 on Debian 12) as well as with
# g++: a pmr::vector of an aggregate emplaced from its members, which g++ accepts, was an
# error for clang 14. Only the compiler's verdict counts (-fsyntax-only, warnings aside).
# Skipped (77) when no clang is installed.
# Usage: clang_toolkits_test.sh <checkout>
set -u
checkout=$1
clang=$(command -v clang++-14 || command -v clang++) || { echo "no clang installed"; exit 77; }
"$clang" --version | head -1
cd "$checkout" || exit 1
find spline dicom study -name '*.cpp' -not -path '*/CMakeFiles/*' -not -path '*_autogen/*' -print0 |
    xargs -0 -n 4 -P 2 "$clang" -std=c++20 -fsyntax-only -w -I. || { echo "FAIL: $clang does not compile the toolkits"; exit 1; }
echo "all toolkit sources compile"
