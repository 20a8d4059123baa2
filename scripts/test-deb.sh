#!/usr/bin/env bash
# Builds the Debian packages from a tree configured for /usr, checks them
# (four packages, no file in two, lintian with no error and no warning
# beyond the accepted ones listed in docs/packaging.md), installs them with apt-get,
# builds the installed example handlers against /usr with find_package and
# with pkg-config and runs them, lints the installed examples with the
# installed paramcheck, then removes the packages and checks that nothing they
# installed is left. Packages of these names installed before the stage are
# replaced by this build's and removed at the end; dpkg is left consistent
# whatever happens. Needs root (or sudo): it installs into /usr.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh lintian dpkg-dev help2man man-db doxygen
jobs=${JOBS:-$(nproc)}
build=${BUILD_ROOT:-build}/deb
packages=(libwebapi-parameterchecker2 libwebapi-parameterchecker-dev paramcheck
  libwebapi-zul5-1)
host=libwebapi-zul5-1
# The only lintian warnings accepted, each with its reason in docs/packaging.md.
accepted_warnings='maintscript-calls-ldconfig'
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q)
work=$(mktemp -d)
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

fail() {
  echo "test-deb: $*" >&2
  exit 1
}

installed_packages() {
  local package status
  for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case $status in
      "" | *" not-installed") ;;
      *) echo "$package" ;;  # installed, half-installed or its config left
    esac
  done
}

# Removes whatever of ours is installed, and repairs an interrupted dpkg run.
remove_packages() {
  local present
  mapfile -t present < <(installed_packages)
  if ((${#present[@]})); then
    "${apt[@]}" purge "${present[@]}" >"$work/purge.log" 2>&1 ||
      $sudo dpkg --purge --force-depends "${present[@]}" >>"$work/purge.log" 2>&1 ||
      { cat "$work/purge.log" >&2; return 1; }
  fi
  if [ -n "$($sudo dpkg --audit 2>&1)" ]; then
    $sudo dpkg --configure -a >&2
  fi
}
cleanup() {
  local status=$?
  remove_packages || status=1
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== the packages, from a tree configured for /usr"
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  -DPARAMETERCHECKER_WERROR=ON -DPARAMETERCHECKER_BUILD_DOCS=ON
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
mapfile -t debs < <(find "$build" -maxdepth 1 -name '*.deb' | sort)
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
[ "$(printf '%s\n' "${names[@]}" | sort)" = "$(printf '%s\n' "${packages[@]}" | sort)" ] ||
  fail "packages made: ${names[*]}; expected: ${packages[*]} (a rule without a known COMPONENT?)"

for deb in "${debs[@]}"; do
  echo "-- $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends
  dpkg -c "$deb"
done

# Depends: what the binaries load, found by dpkg-shlibdeps, the request
# library's own package for the runtime, and the runtime package of the same
# version for the development files and the tool.
depends() { dpkg-deb -f "$build/$1"_*.deb Depends; }
version=$(dpkg-deb -f "$build/${packages[0]}"_*.deb Version)
for library in libc6 libjsoncpp; do
  depends "${packages[0]}" | grep -q "\b$library" ||
    fail "${packages[0]} does not depend on $library: shlibdeps did not run?"
done
depends "${packages[0]}" | grep -q "\b$host\b" ||
  fail "${packages[0]} does not depend on $host"
for package in libwebapi-parameterchecker-dev paramcheck; do
  depends "$package" | grep -qF "${packages[0]} (= $version)" ||
    fail "$package does not depend on ${packages[0]} (= $version)"
done
depends "$host" | grep -q '\blibjsoncpp' || fail "$host's Depends lack its shared libraries"
! depends "$host" | grep -q 'parameterchecker' ||
  fail "$host depends on the checker: two majors could not share it"
dpkg -c "$build/${host}"_*.deb | grep -q 'libwebapi-ZUL5\.so\.1' ||
  fail "$host does not hold libwebapi-ZUL5.so.1"
# The catalogues go with the runtime, which a service that loads them needs.
for language in en de; do
  dpkg -c "$build/${packages[0]}"_*.deb |
    grep -q "/usr/share/ParameterChecker/messages/$language\.json\$" ||
    fail "${packages[0]} does not hold share/ParameterChecker/messages/$language.json"
done
! dpkg -c "$build/${packages[0]}"_*.deb | grep -q 'ZUL5' ||
  fail "${packages[0]} holds the request library, which is $host's"
# The headers as handlers include them, and the API reference.
dev_files=$(dpkg -c "$build/libwebapi-parameterchecker-dev"_*.deb)
for file in include/parameterchecker.h include/parameterchecker/report.h \
    include/parameterchecker/ruleset.h include/zul5/apirequest.h \
    share/doc/libwebapi-parameterchecker-dev/html/index.html; do
  grep -q "/usr/$file\$" <<<"$dev_files" || fail "the -dev package lacks /usr/$file"
done
! grep -q '/internal/' <<<"$dev_files" || fail "the -dev package installs a private header"
depends paramcheck | grep -q '\blibjsoncpp' || fail "paramcheck's Depends lack its shared libraries"

# A file (not a directory) in two packages would make the second refuse to
# install.
for deb in "${debs[@]}"; do
  dpkg -c "$deb" | awk '$1 !~ /^d/ { print $6 }'
done | sort | uniq -d >"$work/shared"
[ ! -s "$work/shared" ] || fail "files in more than one package: $(cat "$work/shared")"
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$work/contents"
done
if grep -rlIF -e "$PWD" -e _CPack_Packages "$work/contents"; then
  fail "the packaged text files above name the build or source tree"
fi
soversion=$(objdump -p "$work/contents"/usr/lib/*/libwebapi-ParameterChecker.so.*.*.* |
  awk '$1 == "SONAME" { sub(/.*\.so\./, "", $2); print $2 }')
[ "${packages[0]}" = "libwebapi-parameterchecker$soversion" ] ||
  fail "the runtime package ${packages[0]} does not carry the SONAME's version $soversion"

echo "== lintian"
lintian_status=0
lintian "${debs[@]}" >"$work/lintian" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ "$lintian_status" -eq 0 ] || fail "lintian exited $lintian_status"
! grep -q '^E: ' "$work/lintian" || fail "lintian reports errors"
unexpected=$(grep '^W: ' "$work/lintian" | grep -vE ": ($accepted_warnings)( |$)" || true)
[ -z "$unexpected" ] || fail "lintian warnings not accepted in docs/packaging.md: $unexpected"

echo "== apt-get install --reinstall"
mapfile -t before < <(installed_packages)
if ((${#before[@]})); then
  echo "already installed, replaced by this build and removed at the end: ${before[*]}"
fi
absolute=()
for deb in "${debs[@]}"; do absolute+=("$(realpath "$deb")"); done
"${apt[@]}" install --reinstall "${absolute[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install failed"; }
for package in "${packages[@]}"; do
  version=$(dpkg-query -W -f='${Version}' "$package")
  [ "$version" = "$(dpkg-deb -f "$build/${package}"_*.deb Version)" ] ||
    fail "$package $version is installed, not this build's"
done
# What the packages installed, directories marked, for the check after removal.
for package in "${packages[@]}"; do
  dpkg-query -L "$package" | while read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then echo "d $path"; else echo "f $path"; fi
  done
done >"$work/installed"
/sbin/ldconfig -p | grep -qF 'libwebapi-ParameterChecker.so.2 ' ||
  fail "the dynamic linker's cache does not know the installed library"

echo "== the installed tool on the installed examples"
examples=/usr/share/ParameterChecker/examples
paramcheck --version
paramcheck --lint "$examples"/*.rules.json
paramcheck "$examples/search-orders.rules.json" "$examples/search-orders.ok.json"
status=0
paramcheck "$examples/search-orders.rules.json" "$examples/search-orders.refused.json" \
  2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "paramcheck did not refuse the refused example (exit $status)"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l /usr/share/man/man1/paramcheck.1.gz 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the installed paramcheck.1 renders with warnings: $man_warnings"

echo "== the installed handlers, built against /usr"
run_handler() {
  local handler=$1
  ldd "$handler" | grep -qE 'libwebapi-ParameterChecker\.so\.2 => (/usr)?/lib/' ||
    fail "$handler does not load the installed library"
  "$handler" || fail "$handler failed"
}
for consumer in consumer own-source; do
  echo "-- $consumer with find_package"
  cmake -S "$examples/$consumer" -B "$work/$consumer-cmake" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/$consumer-cmake" -j "$jobs"
  run_handler "$work/$consumer-cmake/handler"
  echo "-- $consumer with pkg-config"
  mkdir "$work/$consumer-pkg-config"
  make -s -C "$work/$consumer-pkg-config" -f "$examples/$consumer/Makefile" \
    CXXFLAGS="-O2 -Werror"
  run_handler "$work/$consumer-pkg-config/handler"
done

echo "== remove, and nothing left behind"
remove_packages
mapfile -t still < <(installed_packages)
((${#still[@]} == 0)) || fail "still installed after removal: ${still[*]}"
left=()
while read -r kind path; do
  if [ "$kind" = f ]; then
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
  elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
    left+=("$path/")  # a directory of ours that no other package owns
  fi
done <"$work/installed"
((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"
if /sbin/ldconfig -p | grep -qF 'libwebapi-'; then
  fail "the dynamic linker's cache still lists the removed libraries"
fi
echo "deb: ${#debs[@]} packages built, lintian clean, installed, used and removed"
