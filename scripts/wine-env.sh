# shellcheck shell=bash
# What the scripts share to run Windows programs. Each width has a Wine prefix of its own under build/.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# BUILD_ROOT (default build/) holds the builds and the prefixes, so that several work trees can test side by side.
build_root=${BUILD_ROOT:-build}
[[ $build_root == /* ]] || build_root=$root/$build_root
export BUILD_ROOT=$build_root

# Wine's own errors stay on: they are what names a launch that fails before the program runs.
export WINEDEBUG=${WINEDEBUG:-fixme-all} WINELOADER=/usr/lib/wine/wine64
# No add-on installers, no menu entries on the host, and no crash dialog that would turn a crash into a hang.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winedbg.exe="
wineserver=/usr/lib/wine/wineserver
# Without Wine's preloader, which this system lacks, the kernel may lay the loader's heap anywhere in the gigabyte after
# the loader, and so now and then over the page where Windows keeps its shared user data (0x7ffe0000): Wine then ends
# at once with "failed to map the shared user data". With address randomisation off, the heap follows the loader.
wine64=(setarch x86_64 --addr-no-randomize "$WINELOADER")
# Many hosts execute no 32-bit code, so it always runs under QEMU.
wine32=("$root/build/tools/qemu-i386" -E WINELOADERNOEXEC=1 /usr/lib/wine/wine)

# use_prefix win32|win64
use_prefix() {
    export WINEPREFIX=$build_root/wine/$1
}

# Makes the prefix in use unless it is there. No Wine process is left running.
make_prefix() {
    [[ ! -e $WINEPREFIX/.ready ]] || return 0
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    {
        "${wine64[@]}" wineboot --init
        # wineboot cannot start its 32-bit half: lay that system folder out and register it by hand.
        cp -sn /usr/lib/i386-linux-gnu/wine/i386-windows/* "$WINEPREFIX/drive_c/windows/syswow64/"
        "${wine32[@]}" 'C:\windows\syswow64\regsvr32.exe' /s ole32.dll oleaut32.dll mf.dll mfreadwrite.dll
        # quartz registers the filter graph, then reports a failure over its optional filters.
        "${wine32[@]}" 'C:\windows\syswow64\regsvr32.exe' /s quartz.dll || true
        stop_wine
    } </dev/null >"$WINEPREFIX.log" 2>&1
    touch "$WINEPREFIX/.ready"
}

# Keeps the server and the services of the prefix in use up, so that programs start at once.
start_wine() {
    make_prefix
    stop_wine
    {
        "$wineserver" -p
        "${wine64[@]}" wineboot
    } </dev/null >>"$WINEPREFIX.log" 2>&1
}

# Ends every process of the prefix in use.
stop_wine() {
    [[ -d $WINEPREFIX ]] || return 0
    "$wineserver" -k || true
    "$wineserver" -w
}
