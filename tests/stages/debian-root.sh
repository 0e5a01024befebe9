# Clean Debian roots for the package test and the Debian 13 stage (sourced, not run):
# made once with debootstrap, kept under the cache folder, and copied for every run so that
# nothing a run installs is left in them. Mounts made with root_mount are undone by
# root_cleanup, which the sourcing script calls from its EXIT trap. Needs stage-lib.sh.

# Prints the mirror of this machine's apt sources for the given suite: an entry for that suite
# first, then any other Debian entry (security and backports mirrors hold no full suite).
mirror_from_apt_sources() {  # suite
  local suite=$1 f
  {
    # deb822 files first (Debian 12's default), then one-line lists.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v suite="$suite" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && uris != "") {
            split(uris, u, " ")
            if ((" " suites " ") ~ (" " suite " ")) { print "1 " u[1] }
            else if (u[1] !~ /security/) { print "2 " u[1] }
          }
          types = uris = suites = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        tolower($1) == "types:" { $1 = ""; types = $0 }
        tolower($1) == "uris:" { $1 = ""; uris = $0 }
        tolower($1) == "suites:" { $1 = ""; suites = $0 }
        END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
        awk -v suite="$suite" '$1 == "deb" { print ($3 == suite ? "1 " : ($2 ~ /security/ ? "3 " : "2 ")) $2 }'
    done
  } | sort -s -k1,1n | awk 'NR == 1 { print $2 }'
}

# Makes a minimal root of the suite at the given path when it has none yet (its marker file
# .complete is written last, so a root cut off half-way is made again). Downloads are kept in
# the archives folder. VEK_DEBIAN_MIRROR overrides the mirror.
make_debian_root() {  # suite root archives
  local suite=$1 root=$2 archives=$3 mirror
  [ -e "$root/.complete" ] && return 0
  mirror=${VEK_DEBIAN_MIRROR:-$(mirror_from_apt_sources "$suite")}
  if [ -z "$mirror" ]; then
    echo "no Debian mirror in /etc/apt/sources*; set VEK_DEBIAN_MIRROR" >&2
    return 1
  fi
  echo "debootstrap $suite from $mirror into $root"
  rm -rf --one-file-system "$root" "$root.partial"
  mkdir -p "$archives/partial"
  # A stalled mirror must not hold the test forever.
  timeout 1800 debootstrap --variant=minbase --cache-dir="$archives" "$suite" "$root.partial" "$mirror"
  mv "$root.partial" "$root"
  touch "$root/.complete"
}

root_mounts=()
root_mount() {  # mount arguments...; the last is the target, remembered for root_cleanup
  local target=${*: -1}
  mount "$@"
  root_mounts+=("$target")
}

# Mounts what programs in the root expect: /proc, a pseudo-terminal instance of its own,
# /sys, and the given archives folder as apt's download cache; copies the name resolver.
prepare_root() {  # root archives
  local root=$1 archives=$2
  root_mount -t proc proc "$root/proc"
  root_mount -t sysfs -o ro sysfs "$root/sys"
  root_mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  if [ ! -L "$root/dev/ptmx" ]; then
    root_mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  fi
  mkdir -p "$archives/partial"
  root_mount --bind "$archives" "$root/var/cache/apt/archives"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

# Undoes root_mount, newest first; a mount that stays busy is detached lazily.
root_cleanup() {
  local i
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
    umount "${root_mounts[i]}" 2>/dev/null || umount -l "${root_mounts[i]}" || true
  done
  root_mounts=()
}

in_root() {  # root command... : as root inside the root, with a clean environment
  local root=$1; shift
  chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
root_apt_options=(-q -y -o APT::Sandbox::User=root -o Dpkg::Use-Pty=0)

# The technician, in no group but their own. "${as_user[@]}" [NAME=VALUE...] command... runs as
# them: chroot and env replace themselves, so a job started with it has the program's own pid.
as_user=()
add_technician() {  # root
  local root=$1 uid gid
  in_root "$root" useradd --create-home --shell /bin/sh technician
  uid=$(in_root "$root" id -u technician)
  gid=$(in_root "$root" id -g technician)
  as_user=(chroot --userspec="$uid:$gid" --groups="$gid" "$root" env -i HOME=/home/technician USER=technician
    LOGNAME=technician PATH=/usr/bin:/bin LANG=C.UTF-8)
}

# As the technician (add_technician first): the installed simulator on a pseudo-terminal and a
# full update of it with the installed vek720-update. Bounded by the caller's sim_wait and
# update_wait (seconds); the simulator goes into the caller's pids, for its clean-up.
update_installed_sim() {  # root work
  local root=$1 work=$2 sim_dir=/tmp/vek720-sim sim_pid status=0
  "${as_user[@]}" mkdir -p "$sim_dir"
  "${as_user[@]}" vek720-sim --link "$sim_dir/ttyVEK720" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq $((sim_wait * 20))); do [ -L "$root$sim_dir/ttyVEK720" ] && break; sleep 0.05; done
  [ -L "$root$sim_dir/ttyVEK720" ] || fail "the simulator's link did not appear: $(cat "$work/sim.log")"
  timeout "$update_wait" "${as_user[@]}" vek720-update --yes --port "$sim_dir/ttyVEK720" || status=$?
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail "vek720-update --yes --port $sim_dir/ttyVEK720: exit status $status"
  checked "a full update of the installed simulator, as a user"
}
