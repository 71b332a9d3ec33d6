#!/usr/bin/env bash
# The linker launcher of the x86_64 Windows plug-in DLLs (QelPlugin.cmake).
# Each function's unwind data, which x86_64 Windows code carries, is in
# .pdata and .xdata sections of its own. ld keeps every one of those, and its
# default script makes the .pdata ones roots of --gc-sections, each keeping the
# function it names, so a DLL would keep every variation's kernels. This links
# twice with a script in which .pdata is no root: the first link tells which
# code sections --gc-sections drops, and the second drops the .pdata and .xdata
# sections that describe them as well, keeping the same code.
#
#   mingw-x86_64-link.sh COMPILER ARGUMENT...   (the link command, with -o)
set -euo pipefail

command=("$@")
at=0
for ((i = 1; i < ${#command[@]}; ++i)); do
    [ "${command[i - 1]}" != "-o" ] || at=$i
done
[ $at -ne 0 ] || { echo "$0: no -o OUTPUT in the link command" >&2; exit 1; }
output="${command[at]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ld's default script, .pdata no longer kept for its own sake (ld keeps those
# sections all the same: the discards below choose which).
"$("$1" -print-prog-name=ld)" --verbose | awk '/^==========/ { part++; next } part == 1' |
    sed 's/KEEP *( *\*( *\.pdata\* *) *)/*(.pdata*)/' >"$work/base.ld"
if ! grep -q '^ *\*(\.pdata\*)$' "$work/base.ld"; then
    echo "$0: ld's default script does not keep .pdata as expected" >&2
    exit 1
fi

# link OUTPUT SCRIPT: the link, writing OUTPUT with SCRIPT; prints each code
# section that --gc-sections dropped as FILE, a tab and the section's name.
link() {
    local status=0
    command[at]="$1"
    "${command[@]}" -Wl,-T,"$2" -Wl,--print-gc-sections 2>"$work/messages" || status=$?
    grep -v ": removing unused section '" "$work/messages" >&2 || true
    [ $status -eq 0 ] || return $status
    # A COMDAT section's name is followed by its symbol in brackets.
    sed -n "s/^.*: removing unused section '\(\.text[^'[]*\)\(\[[^']*\]\)\{0,1\}' in file '\(.*\)'$/\3\t\1/p" \
        "$work/messages" | sort
}

link "$work/first.dll" "$work/base.ld" >"$work/dropped"

# A code section .textNAME has its unwind data in .pdataNAME and .xdataNAME of
# the same file; an archive member FILE.a(MEMBER) is FILE.a:MEMBER to ld. The
# discards come first in the script, so they win over the .pdata and .xdata
# output sections.
awk -F '\t' '{
    file = $1
    if (match(file, /\([^()]*\)$/)) file = substr(file, 1, RSTART - 1) ":" substr(file, RSTART + 1, RLENGTH - 2)
    name = substr($2, 6)
    printf "    \"%s\"(.pdata%s .xdata%s)\n", file, name, name
}' "$work/dropped" >"$work/discards"
awk -v discards="$work/discards" '
    { print }
    /^SECTIONS$/ {
        getline
        print
        print "  /DISCARD/ :"
        print "  {"
        while ((getline line < discards) > 0) print line
        print "  }"
    }' "$work/base.ld" >"$work/final.ld"

link "$output" "$work/final.ld" >"$work/dropped-final"
if ! cmp -s "$work/dropped" "$work/dropped-final"; then
    echo "$0: the second link of $output dropped other code than the first:" >&2
    diff "$work/dropped" "$work/dropped-final" >&2 || true
    rm -f "$output"
    exit 1
fi
