#!/usr/bin/env bash
# A project level shared by two "machines": one folder mounted twice through sshfs from an sshd
# of the test's own on 127.0.0.1, four writers on each mount making ten `qeldef set` each
# (trying again while told the document is locked elsewhere), and a reader on each mount
# meanwhile. Then the same on a local folder. Afterwards every set reported done must be in the
# document, and no read may have found a document unreadable.
#
#   shared-folder-harness.sh QELDEF STOP_AT_LOCK
#
# STOP_AT_LOCK is the preloaded library that stops a writer once it holds its lock, so that the
# harness can kill a lock holder and see the next writer go ahead at once.
#
# Exits 77 (skipped) only where FUSE is missing; a machine with /dev/fuse but without sshd or
# sshfs fails.
set -euo pipefail
qeldef=$1
stop_at_lock=$2
writers_per_mount=4
sets_per_writer=10

if [ ! -e /dev/fuse ]; then
    echo "skipped: this machine has no /dev/fuse, so nothing can be mounted with sshfs"
    exit 77
fi
for tool in /usr/sbin/sshd sshfs ssh-keygen fusermount; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: /dev/fuse exists but $tool is missing (Debian: openssh-server, sshfs)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-shared.XXXXXX")
sshd_pid=""
cleanup() {
    for mount in "$work"/m1 "$work"/m2; do
        fusermount -u "$mount" 2>/dev/null || true
    done
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
mkdir -p "$work/shared" "$work/m1" "$work/m2" "$work/system" "$work/user1" "$work/user2"
# sshd wants its privilege separation folder even when it runs as an ordinary user.
mkdir -p /run/sshd 2>/dev/null || true

port=$((20000 + RANDOM % 20000))
cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
sshd_pid=$!
user=$(id -un)
# Without these options sshfs and the kernel answer from caches for seconds: a reader then sees
# the size of an older version with the content of the newer one (see docs/SharedFolders.md).
mount_options="cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0"
mounted=0
for attempt in $(seq 1 50); do
    if sshfs -p "$port" -o "$mount_options,IdentityFile=$work/user_key,StrictHostKeyChecking=no" \
        -o "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR" \
        "$user@127.0.0.1:$work/shared" "$work/m1" 2>/dev/null; then
        mounted=1
        break
    fi
    sleep 0.1
done
if [ "$mounted" -ne 1 ]; then
    echo "FAIL: cannot mount through the test's sshd:" >&2
    cat "$work/sshd.log" >&2
    exit 1
fi
sshfs -p "$port" -o "$mount_options,IdentityFile=$work/user_key,StrictHostKeyChecking=no" \
    -o "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR" \
    "$user@127.0.0.1:$work/shared" "$work/m2"

# One writer: ten sets through its project folder, each tried again while status 3 says the
# document is locked elsewhere. Prints "STATUS ITEM" per set.
writer() {
    local project=$1 machine=$2 writer=$3 set status
    for set in $(seq 1 "$sets_per_writer"); do
        local item="w${machine}_${writer}_${set}"
        for try in $(seq 1 200); do
            status=0
            "$qeldef" --system "$work/system" --user "$work/user$machine" --project "$project" \
                set c "$item" --level project >/dev/null 2>>"$work/errors" || status=$?
            [ "$status" -ne 3 ] && break
            sleep 0.01
        done
        echo "$status $item"
    done
}

# One reader: shows the definition through its project folder until told to stop. Prints the
# number of reads and of reads that failed (a document found unreadable, or anything else).
reader() {
    local project=$1 machine=$2 reads=0 failed=0
    while [ ! -e "$work/stop" ]; do
        reads=$((reads + 1))
        if ! "$qeldef" --system "$work/system" --user "$work/user$machine" \
            --project "$project" show c >/dev/null 2>>"$work/read-errors"; then
            failed=$((failed + 1))
        fi
    done
    echo "$reads $failed"
}

# Runs the writers and readers over two project folders that are one folder, and prints the
# figures; fails when an edit reported saved is missing or a read found a document unreadable.
run() {
    local name=$1 first=$2 second=$3 local_folder=$4 read_first=$5 read_second=$6
    rm -rf "$local_folder/Definitions" "$work/stop" "$work/errors" "$work/read-errors"
    touch "$work/errors" "$work/read-errors"
    "$qeldef" --system "$work/system" --user "$work/user1" --project "$local_folder" \
        create c --level project --name Shared >/dev/null
    local start=$SECONDS
    reader "$read_first" 1 >"$work/reader1" &
    local reader1=$!
    reader "$read_second" 2 >"$work/reader2" &
    local reader2=$!
    local pids=()
    for writer in $(seq 1 "$writers_per_mount"); do
        writer "$first" 1 "$writer" >"$work/out.1.$writer" &
        pids+=($!)
        writer "$second" 2 "$writer" >"$work/out.2.$writer" &
        pids+=($!)
    done
    wait "${pids[@]}"
    touch "$work/stop"
    wait "$reader1" "$reader2"
    local saved=0 refused=0 failed=0 lost=0
    local present
    present=$("$qeldef" --system "$work/system" --user "$work/user1" --project "$local_folder" \
        show c --level project)
    while read -r status item; do
        case $status in
            0) saved=$((saved + 1))
               if ! grep -q -- "$item" <<<"$present"; then
                   lost=$((lost + 1))
               fi ;;
            4) refused=$((refused + 1)) ;;
            *) failed=$((failed + 1)) ;;
        esac
    done < <(cat "$work"/out.*)
    rm -f "$work"/out.*
    local reads1 failed1 reads2 failed2
    read -r reads1 failed1 <"$work/reader1"
    read -r reads2 failed2 <"$work/reader2"
    local reads=$((reads1 + reads2)) unreadable=$((failed1 + failed2))
    local edits=$((2 * writers_per_mount * sets_per_writer))
    echo "$name: $edits sets, $saved saved, $refused refused (status 4), $failed failed otherwise," \
        "$lost lost, $reads reads of which $unreadable failed, $((SECONDS - start)) s"
    if [ "$failed" -ne 0 ] || [ "$unreadable" -ne 0 ]; then
        sort -u "$work/errors" "$work/read-errors" | head -5
    fi
    rm -f "$work/read-errors"
    [ "$lost" -eq 0 ] && [ "$unreadable" -eq 0 ] && [ "$failed" -eq 0 ]
}

# A writer killed while it holds the lock leaves no lock behind: the kernel drops an open file
# description lock with its last descriptor. The next writer must save at once.
killed_holder() {
    local project=$1
    LD_PRELOAD=$stop_at_lock ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
        "$qeldef" --system "$work/system" --user "$work/user1" --project "$project" \
        set c killed --level project >/dev/null 2>&1 &
    local holder=$! stopped=0
    for attempt in $(seq 1 500); do
        if [ "$(awk '{print $3}' "/proc/$holder/stat" 2>/dev/null)" = "T" ]; then
            stopped=1
            break
        fi
        sleep 0.01
    done
    kill -KILL "$holder"
    wait "$holder" 2>/dev/null || true
    local status=0
    "$qeldef" --system "$work/system" --user "$work/user1" --project "$project" \
        set c after-kill --level project >/dev/null 2>&1 || status=$?
    echo "lock holder killed while it held the lock ($stopped): the next writer ended with status $status"
    [ "$stopped" -eq 1 ] && [ "$status" -eq 0 ]
}

status=0
m1=$work/m1
m2=$work/m2
local_folder=$work/shared
run "sshfs, two mounts" "$m1" "$m2" "$local_folder" "$m1" "$m2" || status=1
run "saved on the server, read through both mounts" "$local_folder" "$local_folder" \
    "$local_folder" "$m1" "$m2" || status=1
run "local folder" "$local_folder" "$local_folder" "$local_folder" "$local_folder" \
    "$local_folder" || status=1
killed_holder "$local_folder" || status=1
exit $status
