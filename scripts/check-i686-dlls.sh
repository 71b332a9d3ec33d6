#!/usr/bin/env bash
# The 32-bit Windows DLLs, the ones we ship, checked as they are built: run by
# test-windows.sh, or alone after a build. Reads the DLLs in
# build-windows-i686/ and runs them with the PE32 test loader of the 32-bit
# Linux tools in build-i686/ (natively where this machine runs 32-bit
# programs, under qemu-i386 where it does not), against the x86_64 build in
# build/. Builds nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages g++-multilib qemu-user g++-mingw-w64-i686-posix binutils-mingw-w64-i686

windows="$QEL_ROOT/build-windows-i686"
i686="$QEL_ROOT/build-i686"
need_plugins dlls "$windows"
for tool in "$i686/qel-frame-digest" "$i686/qel-message-check" "$i686/tests/qel_host_tests" \
    "$QEL_ROOT/build/qel-frame-digest"; do
    [ -x "$tool" ] || { echo "$tool is not built" >&2; exit 1; }
done
i686_runner "$i686"
run_i686() { "${I686_RUN[@]}" "$i686/$1" "${@:2}"; }

echo "== Windows i686 DLLs"
bash "$QEL_ROOT/scripts/check-windows-dll.sh" i686 "${dlls[@]}"

compare_i686_levels "DLLs through the PE32 test loader" "$windows"

echo "== code 16 without a descriptor through the PE32 test loader: message, FF_FAIL, instance still draws"
checks="$windows/checks"
mkdir -p "$checks"
run_i686 qel-message-check "${dlls[@]}" 2>"$checks/messages.txt"
expected="$(for _ in "${dlls[@]}"; do echo "Qel_Multi: Error: pFrameData == NULL"; done)"
if [ "$(cat "$checks/messages.txt")" != "$expected" ]; then
    echo "FAIL: the DLLs' message boxes were not one \"Qel_Multi: Error: pFrameData == NULL\" each," \
        "with no owner and type 0:" >&2
    cat "$checks/messages.txt" >&2
    exit 1
fi
echo "ok   ${#dlls[@]} DLLs called MessageBoxA with no owner, type 0, the text and caption"

echo "== the host-level suites over every plug-in, through the PE32 test loader on the i686 DLLs"
# The loader stands in for Windows on one thread: the threads suite stays out.
QEL_TEST_PLUGINS="$windows/plugins:$windows/test-plugins" \
    run_i686 tests/qel_host_tests --gtest_brief=1 --gtest_filter='AllPlugins/*:-AllPlugins/Threads.*'

echo "== the PE32 test loader refuses what Windows would not load or run"
refused="$windows/refused"
rm -rf "$refused"
mkdir -p "$refused"
dll="$windows/plugins/QelAurora1.dll"
perl -0777 -pe 's/MessageBoxA\0/MessageBoxX\0/' "$dll" >"$refused/import.dll"
head -c "$(($(stat -c %s "$dll") / 2))" "$dll" >"$refused/truncated.dll"
cp "$i686/plugins/QelAurora1.so" "$refused/elf.dll"
# The machine field of the file header, after "PE\0\0".
perl -0777 -pe 'substr($_, unpack("V", substr($_, 0x3C, 4)) + 4, 2) = pack("v", 0x8664)' \
    "$dll" >"$refused/x86_64.dll"
# plugMain returning with `ret` where it has `ret $0xc`, as a __cdecl one would:
# every `ret $0xc` from plugMain on (it is the last such function in .text).
objdump=i686-w64-mingw32-objdump
base="$("$objdump" -p "$dll" | awk '$1 == "ImageBase" { print $2 }')"
plugmain="$("$objdump" -p "$dll" | awk '/\+base\[ *1\]/ { print $(NF - 2) }')"
read -r text_address text_offset < <("$objdump" -h "$dll" | awk '$2 == ".text" { print $4, $6 }')
cp "$dll" "$refused/cdecl.dll"
for at in $("$objdump" -d --start-address=$((0x$base + 0x$plugmain)) "$dll" |
    awk 'NF > 2 && $(NF - 1) == "ret" && $NF == "$0xc" { sub(":", "", $1); print $1 }'); do
    printf '\xc3\x90\x90' | dd of="$refused/cdecl.dll" bs=1 seek=$((0x$at - 0x$text_address + 0x$text_offset)) \
        conv=notrunc status=none
done
# A plugMain that writes to the DLL's read-only data.
printf '%s\n' 'extern "C" const char kName[16] = "QelReadOnly";' \
    'extern "C" unsigned __stdcall plugMain(unsigned, unsigned, unsigned) {' \
    '    const_cast<volatile char*>(kName)[0] = 0;' \
    '    return 0;' \
    '}' >"$refused/read_only.cpp"
i686-w64-mingw32-g++-posix -O2 -shared -static -s -Wl,--disable-stdcall-fixup -o "$refused/read_only.dll" \
    "$refused/read_only.cpp" "$QEL_ROOT/platform/plugin32.def"
# FILE, then the reason the loader must give for it in one line (a pattern).
cases=(
    import.dll 'imports USER32\.dll!MessageBoxX, for which the loader has no stand-in'
    truncated.dll 'truncated: section \.[a-z]+ ends past the end of the file'
    elf.dll 'not a PE32 DLL: it does not start with "MZ"'
    x86_64.dll 'not a PE32 DLL: machine 0x8664, not i386'
    cdecl.dll 'plugMain pops 0 bytes of arguments, not its 12'
    read_only.dll 'writes to read-only memory at RVA 0x[0-9a-f]+ in section \.rdata'
)
status=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    file="$refused/${cases[i]}"
    code=0
    run_i686 qel-frame-digest "$file" >"$file.out" 2>"$file.err" || code=$?
    line="$(cat "$file.err")"
    reason="${line#"qel-frame-digest: $file: "}"
    if [ $code -ne 1 ] || [ -s "$file.out" ] || [ "$reason" = "$line" ] ||
        ! [[ "$reason" =~ ^${cases[i + 1]}$ ]]; then
        echo "FAIL ${cases[i]}: exit status $code, or not one line saying: ${cases[i + 1]}" >&2
        cat "$file.out" "$file.err" >&2
        status=1
    else
        echo "ok   ${cases[i]}: $reason"
    fi
done
exit $status
