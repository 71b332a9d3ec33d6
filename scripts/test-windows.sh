#!/usr/bin/env bash
# The Windows DLLs: builds every plug-in the build defines for i686 and x86_64
# with mingw-w64 and checks each DLL's format, exports and imports. Runs the
# i686 DLLs, the ones we ship, with our PE32 test loader under qemu-i386
# against the 32-bit Linux build (32-bit wine cannot run here), and the x86_64
# ones under 64-bit wine against the Linux build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest libstb-dev g++-multilib qemu-user \
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64

# The Linux build to compare with; up to date already when run from test.sh.
linux="$QEL_ROOT/build"
configure_and_build release

for arch in i686 x86_64; do
    echo "== Windows $arch build"
    dir="$QEL_ROOT/build-windows-$arch"
    configure_and_build "windows-$arch"
    mapfile -t dlls < <(plugin_libraries "$dir")
    [ ${#dlls[@]} -gt 0 ] || { echo "no plug-in DLLs in $dir" >&2; exit 1; }
    bash "$QEL_ROOT/scripts/check-windows-dll.sh" "$arch" "${dlls[@]}"
done

echo "== the DLL check rejects a DLL with a shared runtime, an import off the list and a second export"
bad="$QEL_ROOT/build-windows-x86_64/bad-dll"
mkdir -p "$bad"
printf '%s\n' '#include <windows.h>' \
    'extern "C" __declspec(dllexport) int plugMain() { return Beep(440, 1); }' \
    'extern "C" __declspec(dllexport) int other() { throw 1; }' >"$bad/bad.cpp"
x86_64-w64-mingw32-g++-posix -shared -o "$bad/bad.dll" "$bad/bad.cpp"
if bash "$QEL_ROOT/scripts/check-windows-dll.sh" x86_64 "$bad/bad.dll" 2>"$bad/faults.txt"; then
    echo "the DLL check passed a bad DLL" >&2
    exit 1
fi
for fault in "exports other@1 plugMain@2" "imports from libstdc++-6.dll" \
    "imports KERNEL32.dll Beep, which is not on the allowed list" "does not import MessageBoxA"; do
    grep -qF "$fault" "$bad/faults.txt" || { echo "the DLL check missed: $fault" >&2; cat "$bad/faults.txt" >&2; exit 1; }
done
echo "ok   rejected: $(tr '\n' ' ' <"$bad/faults.txt" | tr -s ' ')"

echo "== i686 DLLs through the PE32 test loader under qemu-i386 against the Linux i686 build"
# Up to date already when run from test.sh; its tools open .dll files with the loader.
configure_and_build i686 >/dev/null
i686="$QEL_ROOT/build-i686"
run_i686() { qemu-i386 -L / "$i686/$1" "${@:2}"; }

mapfile -t dlls < <(plugin_libraries "$QEL_ROOT/build-windows-i686")
mapfile -t libraries < <(plugin_libraries "$i686")
digests="$QEL_ROOT/build-windows-i686/digests"
mkdir -p "$digests"
# Every library's and DLL's digests first, a few at a time: qemu-i386 is slow.
# qemu logs the code it translates: what the DLLs ran, for the check below.
for file in "${libraries[@]}" "${dlls[@]}"; do
    QEMU_LOG=in_asm QEMU_LOG_FILENAME="$digests/$(basename "$file").code" \
        run_i686 qel-frame-digest "$file" >"$digests/$(basename "$file")" 2>&1 &
    while [ "$(jobs -rp | wc -l)" -ge "$QEL_JOBS" ]; do wait -n || true; done
done
wait
saved_digests() { cat "$digests/$(basename "$1")"; }
compare_builds "frame digests through the PE32 test loader and on Linux i686" \
    "$i686" saved_digests "$QEL_ROOT/build-windows-i686" saved_digests

echo "== the i686 DLLs run their AVX2 kernels under qemu-i386 (which has no AVX-512), none with QEL_KERNEL_LEVEL=scalar"
# Neither the tools nor the C library use the ymm registers here: only the
# kernels do.
status=0
for dll in "${dlls[@]}"; do
    if ! grep -q '%ymm' "$digests/$(basename "$dll").code"; then
        echo "FAIL $(basename "$dll"): no AVX2 code ran" >&2
        status=1
    fi
done
QEL_KERNEL_LEVEL=scalar QEMU_LOG=in_asm QEMU_LOG_FILENAME="$digests/scalar.code" \
    run_i686 qel-frame-digest "${dlls[0]}" >/dev/null
if grep -q '%ymm' "$digests/scalar.code"; then
    echo "FAIL $(basename "${dlls[0]}") ran AVX2 code with QEL_KERNEL_LEVEL=scalar" >&2
    status=1
fi
[ $status -eq 0 ] || exit 1
echo "ok   ${#dlls[@]} DLLs ran AVX2 code; $(basename "${dlls[0]}") with QEL_KERNEL_LEVEL=scalar ran none"

echo "== code 16 without a descriptor through the PE32 test loader: message, FF_FAIL, instance still draws"
run_i686 qel-message-check "${dlls[@]}" 2>"$digests/messages.txt"
expected="$(for _ in "${dlls[@]}"; do echo "Qel_Multi: Error: pFrameData == NULL"; done)"
if [ "$(cat "$digests/messages.txt")" != "$expected" ]; then
    echo "FAIL: the DLLs' message boxes were not one \"Qel_Multi: Error: pFrameData == NULL\" each," \
        "with no owner and type 0:" >&2
    cat "$digests/messages.txt" >&2
    exit 1
fi
echo "ok   ${#dlls[@]} DLLs called MessageBoxA with no owner, type 0, the text and caption"

echo "== the host-level suites over every plug-in, through the PE32 test loader on the i686 DLLs"
# The loader stands in for Windows on one thread: the threads suite stays out.
QEL_TEST_PLUGINS="$QEL_ROOT/build-windows-i686/plugins:$QEL_ROOT/build-windows-i686/test-plugins" \
    run_i686 tests/qel_host_tests --gtest_brief=1 --gtest_filter='AllPlugins/*:-AllPlugins/Threads.*'

echo "== the PE32 test loader refuses what Windows would not load or run"
refused="$QEL_ROOT/build-windows-i686/refused"
mkdir -p "$refused"
dll="$QEL_ROOT/build-windows-i686/plugins/QelAurora1.dll"
perl -0777 -pe 's/MessageBoxA\0/MessageBoxX\0/' "$dll" >"$refused/import.dll"
head -c "$(($(stat -c %s "$dll") / 2))" "$dll" >"$refused/truncated.dll"
cp "$i686/plugins/QelAurora1.so" "$refused/elf.dll"
cp "$QEL_ROOT/build-windows-x86_64/plugins/QelAurora1.dll" "$refused/x86_64.dll"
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
[ $status -eq 0 ] || exit 1

echo "== x86_64 DLLs under wine against the Linux build"
prefix="$(mktemp -d)"
cleanup() {
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# One server for the whole run, so each program starts quickly.
wineserver -p
timeout 300 wineboot -i >"$prefix/wineboot.log" 2>&1 || { cat "$prefix/wineboot.log" >&2; exit 1; }
# Only the message box calls, for the message check below.
wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxA /f >/dev/null

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# Runs an x86_64 tool under wine; standard output without the carriage returns.
run_wine() {
    local tool="$1"
    shift
    timeout 300 wine "$QEL_ROOT/build-windows-x86_64/$tool.exe" "$@" | tr -d '\r'
}

linux_digests() { "$linux/qel-frame-digest" "$1"; }
wine_digests() { run_wine qel-frame-digest "$(windows_path "$1")"; }
linux_info() { "$linux/qel-host" info "$1"; }
wine_info() { run_wine qel-host info "$(windows_path "$1")"; }
status=0
compare_builds "frame digests under wine and on Linux" \
    "$linux" linux_digests "$QEL_ROOT/build-windows-x86_64" wine_digests || status=1
compare_builds "qel-host info under wine and on Linux" \
    "$linux" linux_info "$QEL_ROOT/build-windows-x86_64" wine_info || status=1
[ $status -eq 0 ] || exit 1

echo "== code 16 without a descriptor under wine: message box, FF_FAIL, instance still draws"
mapfile -t dlls < <(plugin_libraries "$QEL_ROOT/build-windows-x86_64")
windows_dlls=()
for dll in "${dlls[@]}"; do windows_dlls+=("$(windows_path "$dll")"); done
WINEDEBUG=-all,+relay run_wine qel-message-check "${windows_dlls[@]}" 2>"$prefix/relay.log"
calls="$(grep -c 'Call user32.MessageBoxA(00000000,[0-9a-f]* "Error: pFrameData == NULL",[0-9a-f]* "Qel_Multi",00000000)' "$prefix/relay.log" || true)"
if [ "$calls" -ne ${#dlls[@]} ]; then
    echo "FAIL: $calls of ${#dlls[@]} DLLs showed \"Error: pFrameData == NULL\" captioned \"Qel_Multi\"" >&2
    grep MessageBoxA "$prefix/relay.log" >&2 || true
    exit 1
fi
echo "ok   ${#dlls[@]} DLLs called MessageBoxA with no owner, type 0, the text and caption"
