#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the Debian package and
# checks what it carries, what it depends on and that its pre-install check
# stops where it must. With CI=true, as root, it also installs the package for
# real, asks the installed agent's probe mode to answer and removes it again.
#   package_test.sh BUILD_DIR EXPECTED_FILES
set -euo pipefail

build=$1
expected=$2
work=$(mktemp -d)
installed=
cleanup() {
    if [ -n "$installed" ]; then
        dpkg --purge dismora >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== cmake --install into a temporary prefix"
# The build's install script, as cmake --install and cpack run it but from
# this test's folder: as it stands it writes its manifest of the installed
# files into the build tree.
manifest="file(WRITE \"$build/\${CMAKE_INSTALL_MANIFEST}\""
install_script=$(<"$build/cmake_install.cmake")
[[ $install_script == *"$manifest"* ]] || fail "the build's install script writes no manifest where expected"
mkdir "$work/install"
printf '%s\n' "${install_script//"$manifest"/"file(WRITE \"$work/install/\${CMAKE_INSTALL_MANIFEST}\""}" \
    >"$work/install/cmake_install.cmake"
cmake -DCMAKE_INSTALL_PREFIX="$work/prefix" -P "$work/install/cmake_install.cmake" >"$work/install.log"
[ -s "$work/install/install_manifest.txt" ] || fail "the install wrote no manifest into the test's folder"
while read -r file; do
    [ -e "$work/prefix/$file" ] || fail "cmake --install left out $file"
done <"$expected"

echo "== cpack -G DEB"
# The same project, installed through the script in this test's folder.
projects=$(sed -n 's/^set(CPACK_INSTALL_CMAKE_PROJECTS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ $projects == "$build;"* ]] || fail "the package is not made from the build's own install: '$projects'"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" -G DEB \
    -D "CPACK_INSTALL_CMAKE_PROJECTS=$work/install;${projects#"$build;"}" >"$work/cpack.log") ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, found ${#debs[@]}"
deb=${debs[0]}
dpkg-deb --info "$deb"

echo "== the package's files"
dpkg-deb -c "$deb" | awk '{print $6}' | sed -n 's|^\./usr/||p' >"$work/contents"
while read -r file; do
    grep -qxF "$file" "$work/contents" || fail "the package lacks /usr/$file"
done <"$expected"

echo "== its dependencies"
# Package names only: "libc6 (>= 2.34), libfoo | libbar" gives libc6, libfoo, libbar.
names() {
    local field
    for field in "$@"; do
        dpkg-deb -f "$deb" "$field" | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g'
    done
}
ldconfig -p >"$work/ldcache"
owner_of() {
    local path=$1
    dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true
}
# Every system library an ELF file needs comes from a package named in $2.
check_needs() { # elf allowed-names what
    local lib path owner
    for lib in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        [ -e "$work/payload/usr/lib/$lib" ] && continue
        path=$(awk -v lib="$lib" '$1 == lib { print $NF; exit }' "$work/ldcache")
        [ -n "$path" ] || fail "$lib, needed by $3, is not on this system"
        owner=$(owner_of "$path" | sed -n '1s/:.*//p')
        [ -n "$owner" ] || fail "no Debian package owns $path"
        grep -qxF "$owner" <<<"$2" || fail "the package does not depend on $owner ($lib, needed by $3)"
    done
}
depends=$(names Depends Pre-Depends)
mkdir "$work/payload"
dpkg-deb -x "$deb" "$work/payload"
while read -r elf; do
    check_needs "$elf" "$depends" "${elf#"$work"/payload}"
done < <(find "$work/payload" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF" && echo "$1"' _ {} \;)
# The pre-install check runs before Depends are guaranteed: Pre-Depends only.
dpkg-deb -e "$deb" "$work/control"
check_needs "$work/control/DismoraInstallCheck" "$(names Pre-Depends)" "the pre-install check"

echo "== the pre-install check"
version=$(dpkg-deb -f "$deb" Version)
entry() { # root name version
    mkdir -p "$1/usr/share/applications"
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nX-Dismora-BundleVersion=%s\n' "$2" "$2" "$3" \
        >"$1/usr/share/applications/$2.desktop"
}
entry "$work/higher" Dismora "99.${version#*.}"
entry "$work/higher-agent" DMRMultiMonitor "99.${version#*.}"
entry "$work/older" Dismora "0.${version#*.}"
entry "$work/same" Dismora "$version"
mkdir -p "$work/conflict/usr/local/bin" "$work/empty"
touch "$work/conflict/usr/local/bin/Tilewright"
preinst() { # root -> status, output in $work/preinst.out
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY DPKG_ROOT="$1" "$work/control/preinst" install \
        </dev/null >"$work/preinst.out" 2>&1 || status=$?
    echo "$status"
}
while IFS='|' read -r root stops text; do
    status=$(preinst "$work/$root")
    if [ "$stops" = yes ]; then
        [ "$status" -ne 0 ] || fail "the pre-install check let the package install over '$root'"
        grep -qF "$text" "$work/preinst.out" || { cat "$work/preinst.out"; fail "no '$text' over '$root'"; }
    else
        [ "$status" -eq 0 ] || { cat "$work/preinst.out"; fail "the pre-install check stopped over '$root'"; }
    fi
    echo "$root: status $status"
done <<'CASES'
empty|no|
older|no|
higher|yes|Higher version of 'Dismora' Software is already installed.
higher-agent|yes|Higher Version of 'DMRMultiMonitor' Software is already installed. Please un-install to proceed with the Dismora installation.
same|yes|This version of 'Dismora' Software is already installed.
conflict|yes|Tilewright is already installed. Please un-install to proceed with the Dismora installation.
CASES

if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: dpkg -i of the package runs only in CI (CI=true) as root"
    exit 0
fi

echo "== dpkg -i"
if dpkg -s dismora >/dev/null 2>&1; then
    fail "a dismora package is already installed on this machine"
fi
installed=yes
# Killed at its time-out this script cleans up nothing; the test launcher's
# janitor, outside the killed tree, purges the package then.
if [ -n "${DMR_TEST_AT_END:-}" ]; then
    echo 'dpkg --purge dismora >/dev/null 2>&1 || true' >>"$DMR_TEST_AT_END"
fi
dpkg -i "$deb" </dev/null
[ -x /usr/bin/Kindlestart ] || fail "Kindlestart is not installed"
[ -f /usr/lib/udev/rules.d/70-dismora.rules ] || fail "the udev rules are not installed"

if [ -x /usr/bin/DMRMultiMonitor ]; then
    echo "== the installed agent's probe mode"
    dbus-run-session -- bash -c '
        mkfifo "$1/bus"
        dbus-monitor --session "type=signal,member=Notification" >"$1/bus" &
        monitor=$!
        exec 3<"$1/bus"
        # The monitor reports losing its own name once it listens.
        until read -r -t 30 line <&3 && [[ $line == *NameLost* ]]; do :; done
        QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/DMRMultiMonitor 0 0 0 12345 || exit 1
        timeout 30 grep -m1 -q DMRAccessibilityPermissionStatus <&3
        status=$?
        kill "$monitor"
        exit $status' _ "$work" || fail "the installed agent did not answer in its probe mode"
else
    echo "SKIP: the agent DMRMultiMonitor is not part of this build, so its probe mode is not checked"
fi

echo "== dpkg --purge"
dpkg --purge dismora
installed=
[ ! -e /usr/bin/Kindlestart ] || fail "Kindlestart is still there after dpkg --purge"
