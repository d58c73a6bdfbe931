# A minimal target root of one Debian architecture, with a dpkg database of
# its own, for the package steps. Sourced, after lib.sh, not run.
#
#   troot_init ARCH              the apt state for ARCH (its package lists and
#                                the downloaded .debs), cached under
#                                <build root>/roots/
#   troot_make ROOT              a fresh root at ROOT: the C library and the
#                                C++ runtime with their development files, the
#                                least that compiling against the root needs
#   troot_install ROOT PACKAGE…  installs packages into ROOT (Debian's, or the
#                                project's from the local repository) with
#                                what they depend on, and nothing else
#
# What is installed comes from the root's own dpkg database alone: apt-get
# resolves the dependencies against ROOT/var/lib/dpkg/status, for ARCH only,
# so no package of the build machine satisfies one; then dpkg --root installs
# the project's packages there and checks their Depends against that database
# again. The Debian packages they need are unpacked with dpkg-deb and
# registered as installed without their maintainer scripts, which would have
# to run inside the root (for a foreign architecture, through the kernel's
# binfmt registration, which the steps do not rely on). Nothing is installed
# on the build machine, and nothing of the root is run but through
# qemu-<arch> -L ROOT or the compiler's --sysroot.
#
# CONNECTOR_DEBIAN_SOURCES: a deb822 sources file for the root's packages;
# by default the build machine's Debian sources (or deb.debian.org's
# bookworm).

troot_cache="$build_root/roots"

# troot_init ARCH [REPO]: sets troot_arch and troot_apt (the apt-get command
# for it). REPO: a folder of the project's .deb files, which becomes a local
# repository beside Debian's.
troot_init() {
  troot_arch=$1
  troot_repo=${2:-}
  local dir="$troot_cache/apt-$troot_arch" sources=${CONNECTOR_DEBIAN_SOURCES:-}
  mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/sources.list.d" "$dir/preferences.d" "$dir/log"
  if [ -z "$sources" ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sources=/etc/apt/sources.list.d/debian.sources
    else
      sources="$dir/default.sources"
      cat >"$sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    fi
  fi
  cp "$sources" "$dir/sources.list.d/root.sources"
  : >"$dir/local.list"
  troot_apt=(env DEBIAN_FRONTEND=noninteractive apt-get -q
    -o "APT::Architecture=$troot_arch" -o "APT::Architectures::=$troot_arch"
    -o "Dir::Etc::sourcelist=$dir/local.list" -o "Dir::Etc::sourceparts=$dir/sources.list.d"
    -o "Dir::Etc::preferencesparts=$dir/preferences.d" -o Dir::Etc::preferences=/dev/null
    -o "Dir::State::lists=$dir/lists" -o "Dir::Cache=$dir" -o "Dir::Cache::archives=$dir/archives"
    -o "Dir::Log=$dir/log" -o APT::Install-Recommends=false -o APT::Sandbox::User=root
    -o Debug::NoLocking=true)
  # The package lists are fetched once, then kept with the root's cache
  # (remove <build root>/roots to fetch them again).
  if ! compgen -G "$dir/lists/*Packages*" >/dev/null; then
    echo "--- package lists for $troot_arch (cached in $dir)"
    "${troot_apt[@]}" -o "Dir::State::status=$dir/empty-status" update -qq >"$dir/update.log" 2>&1 || {
      cat "$dir/update.log" >&2
      ci_fail "apt-get update for the $troot_arch root"
    }
  fi
  : >"$dir/empty-status"
  [ -n "$troot_repo" ] || return 0
  # The local repository's list is made again each time, without touching
  # Debian's.
  (cd "$troot_repo" && dpkg-scanpackages --multiversion . >Packages 2>"$dir/scan.log") ||
    { cat "$dir/scan.log" >&2; ci_fail "dpkg-scanpackages in $troot_repo"; }
  echo "deb [trusted=yes] file:$troot_repo ./" >"$dir/local.list"
  "${troot_apt[@]}" -o "Dir::State::status=$dir/empty-status" -o Dir::Etc::sourceparts=- \
    -o APT::Get::List-Cleanup=false update -qq >"$dir/update-local.log" 2>&1 ||
    { cat "$dir/update-local.log" >&2; ci_fail "apt-get update of the local repository $troot_repo"; }
}

# troot_apt_in ROOT ARGS…: apt-get against ROOT's dpkg database.
troot_apt_in() {
  local root=$1
  shift
  "${troot_apt[@]}" -o "Dir::State::status=$root/var/lib/dpkg/status" \
    -o "Dir::State::extended_states=$root/var/lib/apt/extended_states" "$@"
}

# troot_unpack ROOT DEB…: unpacks Debian's packages into ROOT and registers
# each as installed in ROOT's database, with its list of files.
troot_unpack() {
  local root=$1 deb name
  shift
  for deb in "$@"; do
    dpkg-deb -x "$deb" "$root" || ci_fail "unpacking $deb into $root"
    name=$(dpkg-deb -f "$deb" Package):$(dpkg-deb -f "$deb" Architecture)
    dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); print (p == "" ? "/." : p) }' \
      >"$root/var/lib/dpkg/info/${name%:all}.list"
    {
      echo "Package: $(dpkg-deb -f "$deb" Package)"
      echo "Status: install ok installed"
      dpkg-deb -f "$deb" | grep -v -E '^(Package|Status):'
      echo
    } >>"$root/var/lib/dpkg/status"
  done
}

# troot_fetch ROOT PACKAGE…: what installing the packages into ROOT adds,
# downloaded: one line per package, "debian FILE" for Debian's, "project FILE"
# for those of the local repository.
troot_fetch() {
  local root=$1 line name version arch file
  shift
  local plan
  plan=$(troot_apt_in "$root" -s install "$@" 2>&1) || { echo "$plan" >&2; ci_fail "apt-get cannot install $* into $root"; }
  troot_apt_in "$root" -y -qq --download-only install "$@" >"$root.fetch.log" 2>&1 ||
    { cat "$root.fetch.log" >&2; ci_fail "downloading what $* need for $root"; }
  while read -r line; do
    # Inst NAME [OLD] (VERSION SOURCE [ARCH]) [...]
    name=$(awk '{ print $2 }' <<<"$line")
    name=${name%%:*}
    version=$(sed -E 's/^Inst [^ ]+ (\[[^]]*\] )?\(([^ ]+) .*/\2/' <<<"$line")
    version=${version#*:}
    arch=$(sed -E 's/^Inst [^ ]+ (\[[^]]*\] )?\([^)]* \[([^]]+)\]\).*/\2/' <<<"$line")
    for file in "$troot_cache/apt-$troot_arch/archives/${name}_"*"${version}_$arch.deb"; do
      [ -f "$file" ] && echo "debian $file" && continue 2
    done
    file="$troot_repo/${name}_${version}_$arch.deb"
    [ -n "$troot_repo" ] && [ -f "$file" ] && echo "project $file" && continue
    ci_fail "apt-get would install $name $version ($arch), but no .deb of it was downloaded"
  done < <(grep '^Inst ' <<<"$plan")
}

troot_make() {
  local root=$1
  rm -rf "$root" "$root.fetch.log"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/apt"
  : >"$root/var/lib/dpkg/status"
  : >"$root/var/lib/dpkg/available"
  # The root's dpkg takes packages of its architecture, which may be foreign
  # to the dpkg that runs it.
  [ "$troot_arch" = "$(dpkg --print-architecture)" ] ||
    dpkg --root="$root" --add-architecture "$troot_arch" || ci_fail "dpkg --root $root --add-architecture"
  troot_install "$root" libc6-dev libstdc++-12-dev
}

# troot_install ROOT PACKAGE…: installs the packages (Debian's or the local
# repository's) into ROOT, with their dependencies.
troot_install() {
  local root=$1 kind file
  shift
  local fetched debian=() project=()
  fetched=$(troot_fetch "$root" "$@") || exit 1
  while read -r kind file; do
    case "$kind" in
      debian) debian+=("$file") ;;
      project) project+=("$file") ;;
    esac
  done <<<"$fetched"
  [ ${#debian[@]} -eq 0 ] || troot_unpack "$root" "${debian[@]}"
  [ ${#project[@]} -gt 0 ] || return 0
  echo "--- dpkg --root ${root##*/} -i ${project[*]##*/}"
  dpkg --root="$root" --force-bad-path -i "${project[@]}" >"$root.dpkg.log" 2>&1 ||
    { cat "$root.dpkg.log" >&2; ci_fail "dpkg could not install ${project[*]##*/} into $root"; }
}
