#!/usr/bin/env bash
# Each product library may use only the libraries below it. Reads the symbol
# tables of the built libraries and fails on every symbol that a library
# takes from one that is not among its own dependencies (a library above it
# or beside it), unless one of those dependencies defines it too (inline
# functions and templates are defined wherever they are used).
#
#   check_layering.sh NM NAME=DEP,DEP...:FILE,FILE... ...
#
# FILE: a static library or the objects of an object library.
set -euo pipefail
nm=$1
shift
tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT

names=()
for entry; do
    name=${entry%%=*}
    rest=${entry#*=}
    IFS=, read -ra files <<<"${rest#*:}"
    names+=("$name")
    echo "${rest%%:*}" | tr ',' '\n' | sed '/^$/d' >"$tables/$name.deps"
    # POSIX output: "symbol type [value size]"; archives add "lib[member]:" lines.
    "$nm" -P -g "${files[@]}" >"$tables/$name.nm"
    awk 'NF >= 2 && $2 ~ /^[A-TV-Z]$/ {print $1}' "$tables/$name.nm" | sort -u >"$tables/$name.defined"
    awk 'NF >= 2 && $2 == "U" {print $1}' "$tables/$name.nm" | sort -u >"$tables/$name.taken"
done

status=0
for name in "${names[@]}"; do
    # What the library takes and does not define itself.
    comm -23 "$tables/$name.taken" "$tables/$name.defined" >"$tables/needed"
    # ... less what its dependencies define.
    : >"$tables/below"
    while read -r dep; do
        [ -f "$tables/$dep.defined" ] && cat "$tables/$dep.defined" >>"$tables/below"
    done <"$tables/$name.deps"
    sort -u -o "$tables/below" "$tables/below"
    comm -23 "$tables/needed" "$tables/below" >"$tables/unmet"
    for other in "${names[@]}"; do
        [ "$other" = "$name" ] && continue
        grep -qx "$other" "$tables/$name.deps" && continue
        while read -r symbol; do
            echo "$name takes $symbol from $other, which is not below it" >&2
            status=1
        done < <(comm -12 "$tables/unmet" "$tables/$other.defined")
    done
done
[ $status -eq 0 ] && echo "layering: ${#names[@]} libraries, none takes a symbol from above"
exit $status
