#!/usr/bin/env bash
# Reads Windows plug-in DLLs and fails unless each is a DLL for the given
# architecture that exports plugMain alone, undecorated, as ordinal 1, and
# imports only functions on the allowed list, windows-dll-imports.txt beside
# this script (KERNEL32, USER32 for its message box, and msvcrt). An x86_64
# DLL must also have an unwind table whose every entry names code in .text, in
# order, and unwind data in .xdata.
#
#   check-windows-dll.sh i686|x86_64 DLL...
set -euo pipefail

allowed="$(dirname "${BASH_SOURCE[0]}")/windows-dll-imports.txt"

arch="$1"
shift
[ $# -gt 0 ] || { echo "FAIL no DLL to check" >&2; exit 1; }
case "$arch" in
    i686) objdump=i686-w64-mingw32-objdump magic="010b" format="pei-i386" machine="i386" ;;
    x86_64) objdump=x86_64-w64-mingw32-objdump magic="020b" format="pei-x86-64" machine="i386:x86-64" ;;
    *) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac

# Prints one line per fault found in objdump's reading of one DLL, then a
# line "#imports N" with its number of imported functions.
faults() {
    local dll="$1" header private
    header="$("$objdump" -f "$dll")" || { echo "objdump cannot read it"; return; }
    private="$("$objdump" -p "$dll")"
    grep -q "file format $format\$" <<<"$header" || echo "not $format"
    grep -q "^architecture: $machine," <<<"$header" || echo "architecture is not $machine"
    awk -v magic="$magic" '
        FNR == NR {
            if ($0 !~ /^#/ && NF == 2) {
                allowed[tolower($1) " " $2] = 1
                allowed_dlls[tolower($1)] = 1
            }
            next
        }
        /^Magic[ \t]/ { seen_magic = ($2 == magic) }
        /^Characteristics / { in_chars = 1; next }
        in_chars && /^\t/ { if ($1 == "DLL") is_dll = 1; next }
        { in_chars = 0 }
        /^Ordinal Base/ { base = $3 }
        /^Number in:/ { in_counts = 1; next }
        in_counts && /^\tExport Address Table/ { addresses = $4; next }
        in_counts && /^\t\[Name Pointer\/Ordinal\] Table/ { names = $4; in_counts = 0; next }
        /^\[Ordinal\/Name Pointer\] Table/ { in_names = 1; next }
        in_names && /^\t\[/ {
            line = $0; sub(/^\t\[ */, "", line)
            index_ = line; sub(/\].*/, "", index_)
            name = line; sub(/^[0-9]+\] /, "", name)
            exported = exported sprintf(" %s@%d", name, base + index_)
            next
        }
        in_names { in_names = 0 }
        /^\tDLL Name: / {
            dll = $3
            if (!(tolower(dll) in allowed_dlls)) print "imports from " dll
            next
        }
        /^\t[0-9a-f]+\t +[0-9]+  / && dll != "" {
            imports++
            key = tolower(dll) " " $NF
            if ((tolower(dll) in allowed_dlls) && !(key in allowed))
                print "imports " dll " " $NF ", which is not on the allowed list"
            if (key == "user32.dll MessageBoxA") message_box = 1
            next
        }
        /^$/ { dll = "" }
        END {
            if (!seen_magic) print "optional header magic is not " magic
            if (!is_dll) print "not marked as a DLL"
            if (addresses != "00000001" || names != "00000001" || exported != " plugMain@1")
                printf "exports%s (%s addresses, %s names) instead of plugMain at ordinal 1 alone\n",
                       exported, addresses, names
            if (!message_box) print "does not import MessageBoxA from USER32"
            print "#imports " imports + 0
        }' "$allowed" - <<<"$private"
    [ "$arch" != x86_64 ] || unwind_faults "$dll"
}

# Prints one line per fault of the unwind table (.pdata) of an x86_64 DLL.
unwind_faults() {
    awk '
        function hex(s,   i, v) {
            for (i = 1; i <= length(s); ++i) v = 16 * v + index("0123456789abcdef", substr(s, i, 1)) - 1
            return v
        }
        FNR == NR {
            if ($2 == ".text" || $2 == ".xdata") {
                start[$2] = hex($4)
                end[$2] = start[$2] + hex($3)
            }
            next
        }
        /^The Function Table/ { in_table = 1; next }
        in_table && /^ [0-9a-f]+:/ {
            entries++
            begin = hex($2)
            if (!(begin < hex($3) && begin >= start[".text"] && hex($3) <= end[".text"])) {
                if (!outside++) first_outside = $2 "-" $3
            } else if (begin < last) {
                if (!disorder++) first_disorder = $2
            } else {
                last = hex($3)
            }
            if (hex($4) < start[".xdata"] || hex($4) >= end[".xdata"])
                if (!lost++) first_lost = $4
            next
        }
        in_table && /^$/ { in_table = 0 }
        END {
            if (entries == 0) print "has no unwind table (.pdata)"
            if (outside) printf "has %d unwind entries that name no code in .text (the first %s)\n", outside, first_outside
            if (disorder) printf "has %d unwind entries out of order or overlapping (the first at %s)\n", disorder, first_disorder
            if (lost) printf "has %d unwind entries whose data is not in .xdata (the first at %s)\n", lost, first_lost
        }' <("$objdump" -h "$1") <("$objdump" -p "$1")
}

status=0
for dll in "$@"; do
    report="$(faults "$dll")"
    imports="$(sed -n 's/^#imports //p' <<<"$report")"
    found="$(grep -v '^#imports ' <<<"$report" || true)"
    if [ -n "$found" ]; then
        echo "FAIL $dll:" >&2
        sed 's/^/    /' <<<"$found" >&2
        status=1
    else
        echo "ok   $dll ($format, $(stat -c %s "$dll") bytes, plugMain at ordinal 1, $imports imports on the allowed list)"
    fi
done
exit $status
