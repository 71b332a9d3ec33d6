#!/usr/bin/env bash
# The Windows DLLs: builds every plug-in the build defines for i686 and x86_64
# with mingw-w64 and checks each DLL's format, exports and imports. Runs the
# i686 DLLs, the ones we ship, with our PE32 test loader (check-i686-dlls.sh;
# 32-bit wine cannot run here), and the x86_64 ones under 64-bit wine against
# the Linux build, where a fault inside one must unwind by its unwind table.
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
    configure_and_build "windows-$arch"
done

echo "== Windows x86_64 DLLs"
need_plugins dlls "$QEL_ROOT/build-windows-x86_64"
bash "$QEL_ROOT/scripts/check-windows-dll.sh" x86_64 "${dlls[@]}"

echo "== the DLL check rejects a DLL with a shared runtime, an import off the list, a second export" \
    "and unwind entries for code its link dropped"
bad="$QEL_ROOT/build-windows-x86_64/bad-dll"
mkdir -p "$bad"
printf '%s\n' '#include <windows.h>' \
    'extern "C" __declspec(dllexport) int plugMain() { return Beep(440, 1); }' \
    'extern "C" __declspec(dllexport) int other() { throw 1; }' \
    'int unused(int x) { return x * 3; }' >"$bad/bad.cpp"
# ld's default script without .pdata kept: the link drops unused() and keeps its unwind entry.
x86_64-w64-mingw32-ld --verbose | awk '/^==========/ { part++; next } part == 1' |
    sed 's/KEEP *( *\*( *\.pdata\* *) *)/*(.pdata*)/' >"$bad/pdata-not-kept.ld"
x86_64-w64-mingw32-g++-posix -shared -ffunction-sections -Wl,--gc-sections -Wl,-T,"$bad/pdata-not-kept.ld" \
    -o "$bad/bad.dll" "$bad/bad.cpp"
if bash "$QEL_ROOT/scripts/check-windows-dll.sh" x86_64 "$bad/bad.dll" 2>"$bad/faults.txt"; then
    echo "the DLL check passed a bad DLL" >&2
    exit 1
fi
for fault in "exports other@1 plugMain@2" "imports from libstdc++-6.dll" \
    "imports KERNEL32.dll Beep, which is not on the allowed list" "does not import MessageBoxA" \
    "unwind entries that name no code in .text"; do
    grep -qF "$fault" "$bad/faults.txt" || { echo "the DLL check missed: $fault" >&2; cat "$bad/faults.txt" >&2; exit 1; }
done
echo "ok   rejected: $(tr '\n' ' ' <"$bad/faults.txt" | tr -s ' ')"

# Up to date already when run from test.sh; its tools open .dll files with the loader.
configure_and_build i686 >/dev/null
bash "$QEL_ROOT/scripts/check-i686-dlls.sh"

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

echo "== a fault in each x86_64 DLL's frame code unwinds by its unwind table through the host to the thread's start"
walk="$QEL_ROOT/build-windows-x86_64/unwind-walk"
unwind_walk="$QEL_ROOT/build-windows-x86_64/qel-unwind-walk.exe"
mkdir -p "$walk"
# The same DLL without its exception directory, which the walk must lose.
perl -0777 -pe 'substr($_, unpack("V", substr($_, 0x3C, 4)) + 24 + 112 + 3 * 8, 8) = "\0" x 8' \
    "$QEL_ROOT/build-windows-x86_64/plugins/QelAurora4.dll" >"$walk/no-unwind-table.dll"
for code in 3 14; do
    if timeout 300 wine "$unwind_walk" "$(windows_path "$walk/no-unwind-table.dll")" $code >/dev/null 2>&1; then
        echo "FAIL: the walk came through a DLL without its unwind table (code $code)" >&2
        exit 1
    fi
done
status=0
for dll in "${dlls[@]}"; do
    for code in 3 14; do
        timeout 300 wine "$unwind_walk" "$(windows_path "$dll")" $code 2>&1 | tr -d '\r' >"$walk/out" || status=1
        grep -q "then the thread's start$" "$walk/out" || { cat "$walk/out" >&2; status=1; }
    done
done
[ $status -eq 0 ] || exit 1
echo "ok   ${#dlls[@]} DLLs, codes 3 and 14; a DLL without its unwind table is lost"
