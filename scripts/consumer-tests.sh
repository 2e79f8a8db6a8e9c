#!/usr/bin/env bash
# Checks Korvel as its users get it: installed, then built against.
#
#   consumers   tests/consumer built through find_package(Korvel) and through
#               `c++ -std=c++20 consumer.cpp $(pkg-config --cflags --libs korvel)`,
#               against a static and a shared library, each installed with the
#               default library folder (lib) and a multiarch one (lib/<triplet>);
#               every program is compiled, linked and run (the flags set no
#               -std); and once through find_package with clang++, whose default
#               standard is too old for the headers, so it must come from the target
#   exports     the shared library exports the public interface only: every
#               defined dynamic symbol belongs to a class or function that
#               include/korvel marks KORVEL_API, and each of those is there
#   README      its programs are the files in examples/
#   man page    korvel(1) renders without a warning
#   packages    `cpack -G DEB` makes the library, -dev and tool packages, which
#               install with dpkg into a fresh root (Debian's essential packages
#               and the packages' dependencies, nothing else), where
#               `korvel --version` runs (needs root: chroot)
#
#   scripts/consumer-tests.sh [WORK_DIR]     (default build/consumer)
#
# Prints "consumer: pass|FAIL|skip NAME" per check, then the last line
# "consumer: N passed, N failed, N skipped". Exits 1 when a check failed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
work=${1:-build/consumer}
mkdir -p "$work"
work=$(cd "$work" && pwd)
jobs=$(nproc)
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
[[ -n $multiarch ]] || multiarch=x86_64-linux-gnu

passed=0 failed=0 skipped=0
# check NAME COMMAND...: runs COMMAND with its output in $work/logs/NAME.log.
check() {
    local name=$1 log
    shift
    log="$work/logs/${name//[^A-Za-z0-9_.-]/_}.log"
    mkdir -p "$work/logs"
    if "$@" >"$log" 2>&1; then
        echo "consumer: pass $name"
        passed=$((passed + 1))
    else
        echo "consumer: FAIL $name (log $log)"
        tail -n 30 "$log" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}
skip() {
    echo "consumer: skip $1 ($2)"
    skipped=$((skipped + 1))
}

# ------------------------------------------------------------ build and install

# build_library LINKAGE: a Release build of the library and the tool, no tests.
build_library() {
    local shared=OFF
    [[ $1 == shared ]] && shared=ON
    cmake -S . -B "$work/$1" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
        -DKORVEL_TESTS=OFF -DKORVEL_EXAMPLES=OFF &&
        cmake --build "$work/$1" -j "$jobs"
}

# install_library LINKAGE LIBDIR PREFIX: the same build installed with LIBDIR
# (a reconfiguration only: no object depends on it).
install_library() {
    rm -rf "$3"
    cmake -S . -B "$work/$1" -DCMAKE_INSTALL_LIBDIR="$2" >/dev/null &&
        cmake --build "$work/$1" -j "$jobs" &&
        cmake --install "$work/$1" --prefix "$3"
}

# ------------------------------------------------------------ consumers

expect_ok() { # runs a consumer program, which must say "consumer ok"
    local output
    output=$("$@") || return 1
    echo "$output"
    [[ $output == "consumer ok: "* ]]
}

with_find_package() { # PREFIX BUILD_DIR [COMPILER]
    rm -rf "$2"
    CXX=${3:-c++} cmake -S tests/consumer -B "$2" -DCMAKE_PREFIX_PATH="$1" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$2" &&
        expect_ok "$2/consumer"
}

with_pkg_config() { # PREFIX LIBDIR BUILD_DIR
    local prefix=$1 libdir=$2 out=$3/consumer words flags includedir
    rm -rf "$3" && mkdir -p "$3"
    export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
    words=$(pkg-config --cflags --libs korvel) || return 1
    echo "pkg-config --cflags --libs korvel: $words"
    # The program chooses its language standard, not the library.
    [[ $words != *-std=* ]] || return 1
    # pkg-config escapes a blank in a path with a backslash, as a shell reads it
    # (a checkout's path may hold one).
    eval "flags=($words)"
    # The include folder must be the installed one, whatever the libdir's depth.
    eval "includedir=$(pkg-config --variable=includedir korvel)"
    [[ $includedir -ef $prefix/include ]] || return 1
    c++ -std=c++20 tests/consumer/consumer.cpp "${flags[@]}" -o "$out" &&
        LD_LIBRARY_PATH="$prefix/$libdir" expect_ok "$out"
}

# ------------------------------------------------------------ exports

# The names include/korvel exports: its KORVEL_API classes and functions.
public_names() {
    sed -n -E 's/^class KORVEL_API ([A-Za-z0-9_]+).*/\1/p; s/^KORVEL_API [^(]* ([A-Za-z0-9_]+)\(.*/\1/p' \
        include/korvel/*.h | sort -u
}

# Class definitions and namespace-scope functions of include/korvel (written at
# the start of a line there) that lack KORVEL_API: hidden from a shared library's
# users although they are public.
unmarked_public_declarations() {
    grep -n -E '^(class [A-Za-z0-9_]+[^;]*\{|[A-Za-z_][A-Za-z0-9_:<>, ]*[ &*][A-Za-z_][A-Za-z0-9_]*\()' \
        include/korvel/*.h | grep -v -E ':[0-9]+:(KORVEL_API |class KORVEL_API |using |typedef |enum |struct )' || true
}

exports_only_public() { # SHARED_LIBRARY
    local names pattern symbols outside name unmarked
    unmarked=$(unmarked_public_declarations)
    if [[ -n $unmarked ]]; then
        echo "public, but not marked KORVEL_API:"
        echo "$unmarked"
        return 1
    fi
    names=$(public_names)
    # A name may carry an ABI tag: Korvel::MessageText[abi:cxx11](...).
    pattern="^((typeinfo|typeinfo name|vtable) for )?Korvel::($(paste -sd'|' <<<"$names"))(::|\\(|\\[abi:|$)"
    symbols=$(nm -D --defined-only -C "$1" | cut -d' ' -f3-)
    echo "$(wc -l <<<"$symbols") exported symbols; public names: $(tr '\n' ' ' <<<"$names")"
    outside=$(grep -v -E "$pattern" <<<"$symbols" || true)
    if [[ -n $outside ]]; then
        echo "exported outside the public interface:"
        echo "$outside"
        return 1
    fi
    for name in $names; do
        grep -q -E "^Korvel::$name(::|\\(|\\[abi:)" <<<"$symbols" || {
            echo "nothing of Korvel::$name is exported"
            return 1
        }
    done
}

# ------------------------------------------------------------ README

# Every README program that names its file (a first line "// examples/NAME.cpp...")
# is that file, as it is built and run by the integration suite.
readme_programs_are_the_examples() {
    python3 - <<'PY'
import pathlib, re, sys
readme = pathlib.Path("README.md").read_text()
named = 0
for block in re.findall(r"```cpp\n(.*?)```\n", readme, flags=re.S):
    m = re.match(r"// (examples/[\w.]+\.cpp)", block)
    if not m:
        continue
    named += 1
    if pathlib.Path(m.group(1)).read_text() != block:
        sys.exit(f"README's {m.group(1)} differs from the file")
print(f"{named} README programs match examples/")
sys.exit(0 if named else "no README program names an example file")
PY
}

# ------------------------------------------------------------ packages

# The installed packages that make a fresh Debian root for PACKAGE...: every
# Essential package, and the dependencies of those given, recursively.
root_packages() {
    local -A seen=()
    local queue=() pkg deps alternative name
    mapfile -t queue < <(dpkg-query -W -f='${Package}:${Architecture} ${Essential}\n' |
        awk '$2 == "yes" {print $1}')
    # As dpkg names them in its database (libssl3:amd64).
    for name in "$@"; do
        queue+=("$(dpkg-query -W -f='${Package}:${Architecture}\n' "$name" | head -n 1)")
    done
    while ((${#queue[@]})); do
        pkg=${queue[0]}
        queue=("${queue[@]:1}")
        [[ -n ${seen[$pkg]:-} ]] && continue
        seen[$pkg]=1
        echo "$pkg"
        deps=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$pkg" 2>/dev/null) || continue
        while IFS= read -r alternative; do
            # "a (>= 1) | b": the first alternative that is installed.
            for name in $(sed -E 's/\([^)]*\)//g; s/\|/ /g' <<<"$alternative"); do
                name=${name%:any}
                if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
                    queue+=("$(dpkg-query -W -f='${Package}:${Architecture}' "$name" | head -n 1)")
                    break
                fi
            done
        done < <(tr ',' '\n' <<<"$deps" | sed '/^[[:space:]]*$/d')
    done
}

# make_fresh_root DIR PACKAGE...: the files of the packages copied from this
# system, and a dpkg database that lists exactly them.
make_fresh_root() {
    local dir=$1 pkg path
    shift
    rm -rf "$dir"
    mkdir -p "$dir"/usr/{bin,sbin,lib,lib64} "$dir"/var/lib/dpkg/{info,updates,triggers} "$dir"/tmp
    for path in bin sbin lib lib64; do ln -s "usr/$path" "$dir/$path"; done
    : >"$dir/var/lib/dpkg/status"
    : >"$dir/var/lib/dpkg/available"
    for pkg in $(root_packages "$@"); do
        dpkg-query -s "$pkg" >>"$dir/var/lib/dpkg/status"
        echo >>"$dir/var/lib/dpkg/status"
        dpkg-query -L "$pkg" | while IFS= read -r path; do
            [[ -e $path && ! -d $path || -L $path ]] && cp -a --parents "$path" "$dir/" 2>/dev/null
            true
        done
        cp -a /var/lib/dpkg/info/"${pkg%%:*}".* /var/lib/dpkg/info/"$pkg".* "$dir/var/lib/dpkg/info/" 2>/dev/null
    done
    chmod 1777 "$dir/tmp"
}

packages_install_in_fresh_root() { # SHARED_BUILD_DIR
    local build=$1 fresh=$work/fresh-root debs version
    cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" \
        >/dev/null &&
        cmake --build "$build" -j "$jobs" || return 1
    rm -rf "$build/packages"
    (cd "$build" && cpack -G DEB) || return 1
    mapfile -t debs < <(ls "$build"/packages/*.deb)
    ((${#debs[@]} == 3)) || {
        echo "expected three packages, got: ${debs[*]}"
        return 1
    }
    for deb in "${debs[@]}"; do
        echo "== $(basename "$deb")"
        dpkg-deb -f "$deb" Package Depends
        dpkg-deb -c "$deb" | awk '{print $6}'
    done
    dpkg-deb -c "$build"/packages/korvel_*.deb | grep -q './usr/share/man/man1/korvel.1' || return 1
    # The root has the packages' dependencies (read off the packages themselves).
    make_fresh_root "$fresh" $(for deb in "${debs[@]}"; do
        dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/\([^)]*\)//g; s/\|.*//; s/[[:space:]]//g' |
            grep -v -E '^(korvel|libkorvel)' || true
    done | sort -u)
    echo "fresh root: $(du -sh "$fresh" | cut -f1), $(grep -c '^Package:' "$fresh/var/lib/dpkg/status") packages"
    dpkg --root="$fresh" -i "${debs[@]}" || return 1
    dpkg --root="$fresh" -l 'korvel' 'libkorvel*' | grep '^ii' || return 1
    version=$(chroot "$fresh" /usr/bin/korvel --version) || return 1
    echo "in the fresh root: $version"
    [[ $version == "korvel $(sed -n 's/.*KORVEL_VERSION_STRING "\(.*\)"/\1/p' "$build/include/korvel/Version.h")" ]]
}

# ------------------------------------------------------------ run

for linkage in static shared; do
    check "build $linkage library" build_library "$linkage"
    for libdir in lib "lib/$multiarch"; do
        tag=$linkage-${libdir//\//-}
        prefix=$work/prefix-$tag
        check "install $linkage into $libdir" install_library "$linkage" "$libdir" "$prefix"
        check "find_package, $linkage, $libdir" with_find_package "$prefix" "$work/find-package-$tag"
        check "pkg-config, $linkage, $libdir" with_pkg_config "$prefix" "$libdir" "$work/pkg-config-$tag"
    done
done

# clang++ 14 compiles C++14 unless told otherwise: the headers' standard must come
# from the imported target.
if command -v clang++ >/dev/null; then
    check "find_package, static, lib, clang++ (no standard set)" \
        with_find_package "$work/prefix-static-lib" "$work/find-package-clang" clang++
else
    skip "find_package with clang++" "clang++ missing"
fi
check "exports of libkorvel.so: the public interface only" exports_only_public "$work/shared/libkorvel.so"
check "README's programs are examples/" readme_programs_are_the_examples
check "korvel(1) renders without warnings" \
    env LC_ALL=C.UTF-8 groff -man -ww -z "$work/shared/korvel.1"

if [[ $(id -u) -ne 0 ]]; then
    skip "packages install into a fresh root" "needs root for chroot"
elif ! command -v dpkg-shlibdeps >/dev/null; then
    skip "packages install into a fresh root" "dpkg-dev missing"
else
    check "packages install into a fresh root, korvel --version runs" \
        packages_install_in_fresh_root "$work/shared"
fi

echo "consumer: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
