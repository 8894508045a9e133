#!/usr/bin/env bash
# A checkout under folders named like the ones CMake generates beside the sources
# (x_autogen/, CMakeFiles/) or like the program's entry folder (app/entry/) keeps all its
# sources: the checkout's files are copied there, a build is configured in the copy itself
# (cmake . as a developer does), and every .cpp and .c of the product (outside tests/ and
# bench/) must be a source of some library or program in the link table CMake wrote (the
# configure has the tests, which build dicom-dump), the entry function the program's
# alone. Then a target the GNUmakefile lacks reaches CMake's own Makefile there. Nothing
# is compiled.
# Usage: generated_folder_names_test.sh <checkout> <cmake>
set -u
checkout=$1
cmake=$2
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The checkout's own files (tracked, or new and not ignored), without any build of it.
list_files() {
    if git -C "$checkout" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$checkout" ls-files -z --cached --others --exclude-standard
    else
        (cd "$checkout" && find . -path ./build -prune -o -path ./.git -prune -o -type f -print0)
    fi
}

for folder in "x_autogen/CMakeFiles/kestrova" "app/entry/kestrova"; do
    copy="$work/$folder"
    mkdir -p "$copy"
    list_files | (cd "$checkout" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$copy" -xf -
    # What a build in the checkout writes beside the sources is still no source.
    mkdir -p "$copy/app/app_core_autogen" "$copy/spline/CMakeFiles/spline.dir"
    echo 'int generated;' >"$copy/app/app_core_autogen/mocs_compilation.cpp"
    echo 'int generated;' >"$copy/spline/CMakeFiles/spline.dir/generated.cpp"
    if ! (cd "$copy" && "$cmake" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_FUZZ=OFF -DKESTROVA_BENCH=OFF . >"$work/configure.log" 2>&1); then
        fail "under $folder: the configure failed:"; tail -20 "$work/configure.log"
        continue
    fi
    table="$copy/kestrova-links.txt"
    (cd "$copy" && find . -path ./tests -prune -o -path ./bench -prune -o -name CMakeFiles -prune \
        -o -name '*_autogen' -prune -o \( -name '*.cpp' -o -name '*.c' \) -print | sed 's|^\./||' | sort) >"$work/product.txt"
    [ -s "$work/product.txt" ] || fail "under $folder: no product sources found to check"
    grep '^sources ' "$table" | tr ' ' '\n' | sed -n "s|^$copy/||p" | sort -u >"$work/listed.txt"
    missing=$(comm -23 "$work/product.txt" "$work/listed.txt")
    [ -z "$missing" ] || fail "under $folder: sources missing from the build:" $missing
    generated=$(grep -E '_autogen/|CMakeFiles/' "$work/listed.txt")
    [ -z "$generated" ] || fail "under $folder: generated files taken for sources:" $generated
    # The entry function is the program's, not the shell library's.
    entry_owners=$(awk -v f="$copy/app/entry/kestrova.cpp" '
        /^(library|program) / { t = $2 }
        /^sources / { for (i = 2; i <= NF; ++i) if ($i == f) print t }' "$table" | tr '\n' ' ')
    [ "$entry_owners" = "kestrova " ] || fail "under $folder: app/entry/kestrova.cpp belongs to: $entry_owners"
    help=$(cd "$copy" && make help 2>&1)
    case "$help" in *"valid targets"*kestrova*) ;; *) fail "under $folder: make help did not reach CMake's Makefile: $help" ;; esac
    rm -rf "$copy"
done

[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
