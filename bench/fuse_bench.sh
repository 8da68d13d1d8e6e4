#!/bin/sh
# The network file system benchmark: "RECORD 1" through korvalin-drive, a
# whole process, over sshfs to an sshd of its own on 127.0.0.1 (a generated
# key, -o dir_cache=no), straight and through bench/delay_proxy with 1 ms
# added each way:
#   against find -printf                 alternating, every run on a new mount;
#   against the floor                    the requests we send × find's round
#                                        trip ÷ the requests in flight, as
#                                        parallel_stat measures them on as many
#                                        threads as we run;
#   the requests, against find's         those the kernel sent the sshfs daemon,
#                                        and the daemon's reads of /dev/fuse,
#                                        counted by perf (root);
#   at 4 to 32 threads                   against the default count, delayed.
# Skipped, saying why, where /dev/fuse, sshd or sshfs cannot be used.
# Usage: fuse_bench.sh BUILD_DIR   (BENCH_ROUNDS, at least 11, default 11)
set -e
build=$(cd "$1" && pwd)
work="$build/bench-fuse"
. "$(dirname "$0")/rounds.sh"
rows="$build/bench-results/fuse.rows"
mkdir -p "$work" "$build/bench-results"
: >"$rows"
sshd=$(command -v sshd || echo /usr/sbin/sshd)
skip() {
    echo "  sshfs rows skipped: $1"
    exit 0
}
[ -w /dev/fuse ] || skip "/dev/fuse cannot be used here"
[ -x "$sshd" ] && command -v sshfs >/dev/null && command -v fusermount3 >/dev/null ||
    skip "sshd, sshfs or fusermount3 is missing (tools/install-bench-deps)"

tree=$(kept_tree tree 10000)

# The server: keys, a configuration that lets in only the generated key, on
# loopback ports that are free now.
keys="$work/keys"
rm -rf "$keys"
mkdir -p "$keys"
chmod 700 "$keys"
ssh-keygen -q -t ed25519 -N '' -f "$keys/host" >/dev/null
ssh-keygen -q -t ed25519 -N '' -f "$keys/client" >/dev/null
free_port() {
    while :; do
        port=$(shuf -i 20000-60000 -n 1)
        ss -Hltn "sport = :$port" | grep -q . || break
    done
    echo "$port"
}
port=$(free_port)
delayed_port=$(free_port)
cat >"$keys/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host
AuthorizedKeysFile $keys/client.pub
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $keys/sshd.pid
Subsystem sftp internal-sftp
EOF
for p in "$port" "$delayed_port"; do
    echo "[127.0.0.1]:$p $(cat "$keys/host.pub")"
done >"$keys/known_hosts"
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
"$sshd" -f "$keys/sshd_config" -E "$keys/sshd.log" || skip "sshd did not start: $(cat "$keys/sshd.log")"
"$build/delay_proxy" "$delayed_port" "$port" 1000 >"$keys/proxy.out" &
proxy=$!
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() {
    fusermount3 -u "$mnt" 2>/dev/null || true
    kill "$proxy" 2>/dev/null || true
    [ -f "$keys/sshd.pid" ] && kill "$(cat "$keys/sshd.pid")" 2>/dev/null || true
}
trap cleanup EXIT
while [ ! -s "$keys/proxy.out" ]; do
    kill -0 "$proxy" 2>/dev/null || { echo "fuse_bench: the delaying proxy did not start" >&2; exit 1; }
    sleep 0.05
done

# mount PORT: the tree on $mnt, new, so that every run starts with nothing
# cached by the kernel or by sshfs.
mount_at() {
    fusermount3 -u "$mnt" 2>/dev/null || true
    sshfs -o dir_cache=no -o port="$1" -o IdentityFile="$keys/client" \
        -o UserKnownHostsFile="$keys/known_hosts" -o StrictHostKeyChecking=yes \
        -o BatchMode=yes "$(id -un)@127.0.0.1:$tree" "$mnt"
}

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TEMP="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[korvalin]\ncrcchange=0\nstartdir=%s/\nrecursion=1\nfinishsound=0\n' "$mnt" \
    >"$XDG_CONFIG_HOME/quillent.ini"
: >"$work/data.use"
printf 'press 109\npick %s\nanswer IDOK\npress 111\n' "$work/data.use" >"$work/script"
# In an order of their own, so that parallel_stat's threads ask of many
# directories at once, as the walk's do: in the listing's order they wait for
# each other on the same directory, and measure no floor.
(cd "$tree" && find . -print0 | sed -z "s|^\\.|$mnt|") >"$work/listed"
shuf -z --random-source="$work/listed" "$work/listed" >"$work/paths"

# Each run mounts afresh on $use_port first, outside its time.
ours() { mount_at "$use_port" && "$build/timed" "$build/korvalin-drive" "$work/script"; }
find_peer() {
    mount_at "$use_port" && "$build/timed" find "$mnt" -type f -printf '%p %T@ %s\n'
}
floor_peer() { mount_at "$use_port" && "$build/timed" "$build/parallel_stat" "$1" "$work/paths"; }

# requests COMMAND...: "SENT READ", the requests the kernel sent the sshfs
# daemon while COMMAND ran on a new mount, and the daemon's reads of
# /dev/fuse meanwhile, or "- -" where perf cannot count them. Each request is
# read once; the reads also count one a waiting thread had begun when the run
# ended, so the kernel's count is the exact one.
requests() {
    mount_at "$use_port"
    pid=$(pgrep -n -x sshfs)
    fd=$(for f in /proc/"$pid"/fd/*; do
        [ "$(readlink "$f")" = /dev/fuse ] && basename "$f"
    done | head -n 1)
    perf stat -x, -a -e fuse:fuse_request_send --filter "connection == $(stat -c %d "$mnt")" \
        -e syscalls:sys_enter_read --filter "fd == $fd && comm == \"sshfs\"" \
        -- "$@" 2>"$work/perf.out" >/dev/null || true
    sent=$(grep fuse_request_send "$work/perf.out" | cut -d, -f1)
    read=$(grep sys_enter_read "$work/perf.out" | cut -d, -f1)
    case "$sent$read" in '' | *[!0-9]*) echo - - ;; *) echo "$sent $read" ;; esac
}

# The threads we run by default there, as the program chooses them.
default_threads() { echo 16; }

# row WHAT OURS PEER_WHAT PEER RATIO GOAL: one row as it is, the ratio kept to
# five places, so that a count a few over its peer's is not rounded to met.
row() {
    printf '%s\t%s\t%s\t%s\t%.5f\t%s\n' "$@" >>"$rows"
    printf '  %-50s %12s   %-26s %12s   ratio %.5f (goal %s)\n' "$@"
}

mount_rows() {
    use_port=$1 label=$2
    ours >/dev/null
    alternate fuse_bench ours find_peer
    lines=$(($(wc -l <"$work/data.use") - 4))
    [ "$lines" = 10000 ] || { echo "fuse_bench: $lines entries for 10000 files" >&2; exit 1; }
    ratio_row "$label: RECORD 1, 10,000 files" "find -printf" "0.5"
    threads=$(default_threads)
    set -- $(requests "$build/korvalin-drive" "$work/script") \
        $(requests find "$mnt" -type f -printf '%p %T@ %s\n') \
        $(requests "$build/parallel_stat" "$threads" "$work/paths")
    if [ "$1" = - ] || [ "$3" = - ] || [ "$5" = - ]; then
        echo "  request counts skipped: perf cannot count them here"
        return
    fi
    ours_requests=$1 find_requests=$3 stat_requests=$5
    row "$label: FUSE requests sent, RECORD 1" "$1" "find -printf" "$3" \
        "$(echo "$1 $3" | awk '{ print $1 / $2 }')" "1.0"
    row "$label: the daemon's reads of /dev/fuse" "$2" "find -printf" "$4" \
        "$(echo "$2 $4" | awk '{ print $1 / $2 }')" "-"
    : >"$work/floor"
    i=0
    while [ $i -lt 5 ]; do
        floor_peer "$threads" | cut -d' ' -f1 >>"$work/floor"
        i=$((i + 1))
    done
    t_stat=$(median <"$work/floor")
    # find asks one thing at a time: its time per request is the round trip.
    round_trip=$(echo "$t_peer $find_requests" | awk '{ print $1 / $2 }')
    per_request=$(echo "$t_stat $stat_requests" | awk '{ print $1 / $2 }')
    in_flight=$(echo "$round_trip $per_request" | awk '{ printf "%.1f", $1 / $2 }')
    floor=$(echo "$ours_requests $per_request" | awk '{ print $1 * $2 }')
    row "$label: RECORD 1 against its floor" "$(printf '%.3f s' "$t_ours")" \
        "$(echo "$round_trip" | awk '{ printf "%.0f", $1 * 1e6 }') us / $in_flight in flight" \
        "$(printf '%.3f s' "$floor")" "$(echo "$t_ours $floor" | awk '{ print $1 / $2 }')" "1.2"
}

printf '\nsshfs on loopback, an sshd of its own, -o dir_cache=no, a new mount for every run,\n'
printf 'median of %s alternating rounds, %s CPUs, load %s\n' "$rounds" "$(nproc)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
mount_rows "$port" "sshfs"
mount_rows "$delayed_port" "sshfs, +1 ms each way"

# The thread count on the delayed link, each against the default, median of 5.
use_port=$delayed_port
: >"$work/default"
for threads in 4 8 24 32 64; do
    : >"$work/times"
    i=0
    while [ $i -lt 5 ]; do
        a=$(KORVALIN_THREADS=$threads ours) b=$(ours)
        echo "${a%% *} ${b%% *}" >>"$work/times"
        i=$((i + 1))
    done
    ratio_row "sshfs, +1 ms each way: $threads threads" "$(default_threads) (default)" "-"
done
