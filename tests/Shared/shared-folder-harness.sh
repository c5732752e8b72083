#!/usr/bin/env bash
# A project level shared by two "machines": one folder mounted twice through sshfs from an sshd
# of the test's own on 127.0.0.1, four writers on each mount making ten `qeldef set` each
# (trying again while told the document is locked elsewhere), and a reader on each mount
# meanwhile. Then the same on a local folder. Afterwards every set reported done must be in the
# document, and no read may have found a document unreadable. Creations through both mounts at
# once must give exactly one document and tell the others it exists.
#
# Beside it the harness measures the alternative to refusing on sshfs, owner-file locks
# (LOCKFILE_SET): the same writers on mounts with and without sshfs's caches, a holder stalled
# right before it publishes, and a holder killed while it holds the lock. Their figures are
# printed; only a fault of what the library does fails the harness.
#
#   shared-folder-harness.sh QELDEF STOP_AT_LOCK LOCKFILE_SET
#
# STOP_AT_LOCK is the preloaded library that stops a writer once it holds its lock, so that the
# harness can kill a lock holder and see the next writer go ahead at once, or a creator once it
# holds its temporary file.
#
# Exits 77 (skipped) only where FUSE is missing; a machine with /dev/fuse but without sshd or
# sshfs fails.
set -euo pipefail
qeldef=$1
stop_at_lock=$2
lockfile_set=$3
# After how long an owner file of another "machine" counts as stale.
stale_ms=2000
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
    for mount in "$work"/m1 "$work"/m2 "$work"/m3 "$work"/m4; do
        fusermount -u "$mount" 2>/dev/null || true
    done
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
mkdir -p "$work/shared" "$work/m1" "$work/m2" "$work/m3" "$work/m4" "$work/system" \
    "$work/user1" "$work/user2"
# sshd wants its privilege separation folder even when it runs as an ordinary user.
mkdir -p /run/sshd 2>/dev/null || true

# The harness's own sshd: its own host key and configuration, on 127.0.0.1 only, on a port that
# nothing else holds (another port is tried when the chosen one is taken), stopped on exit. It is
# never the machine's service: scripts/deps.sh installs openssh-server with that disabled.
start_sshd() {
    local attempt wait
    for attempt in $(seq 1 20); do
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
        : >"$work/sshd.log"
        /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
        sshd_pid=$!
        for wait in $(seq 1 100); do
            if grep -q "Server listening on 127.0.0.1 port $port" "$work/sshd.log"; then
                return 0
            fi
            if ! kill -0 "$sshd_pid" 2>/dev/null; then
                break
            fi
            sleep 0.05
        done
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
        sshd_pid=""
    done
    echo "FAIL: the harness's sshd did not listen on any loopback port tried:" >&2
    cat "$work/sshd.log" >&2
    exit 1
}
start_sshd
user=$(id -un)
# Without these options sshfs and the kernel answer from caches for seconds: a reader then sees
# the size of an older version with the content of the newer one (see docs/SharedFolders.md).
mount_options="cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0"
# Mounts the shared folder at "$work/$1" with the sshfs options "$2".
mount_shared() {
    sshfs -p "$port" -o "$2IdentityFile=$work/user_key,StrictHostKeyChecking=no" \
        -o "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR" \
        "$user@127.0.0.1:$work/shared" "$work/$1"
}
mounted=0
for attempt in $(seq 1 50); do
    if mount_shared m1 "$mount_options," 2>/dev/null; then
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
mount_shared m2 "$mount_options,"
# Two more with sshfs's own caching, for the alternative only.
mount_shared m3 ""
mount_shared m4 ""

# The environment of the alternative's writer on machine $2 through the project folder $1, as
# the start of an `env` command in the array `lockfile_env`.
lockfile_env_of() {
    lockfile_env=(env QEL_SYSTEM_DIR="$work/system" QEL_USER_DIRS="$work/user$2"
        QEL_PROJECT_DIR="$1" QEL_LOCKFILE_HOST="machine$2" QEL_LOCKFILE_STALE_MS=$stale_ms)
}

# One set through a project folder: `qeldef set` or, with setter=lockfile, the alternative.
setter=qeldef
set_one() {
    local project=$1 machine=$2 item=$3
    if [ "$setter" = lockfile ]; then
        lockfile_env_of "$project" "$machine"
        "${lockfile_env[@]}" "$lockfile_set" c "$item"
    else
        "$qeldef" --system "$work/system" --user "$work/user$machine" --project "$project" \
            set c "$item" --level project >/dev/null
    fi
}

# A new project document of c in the shared folder $1, with no items.
fresh_definition() {
    rm -rf "$1/Definitions"
    "$qeldef" --system "$work/system" --user "$work/user1" --project "$1" \
        create c --level project --name Shared >/dev/null
}

# The project document of c in the shared folder $1, as `qeldef show` prints it.
present_items() {
    "$qeldef" --system "$work/system" --user "$work/user1" --project "$1" \
        show c --level project
}

# Waits until process $1 has stopped itself; false when it does not within ten seconds.
stopped_wait() {
    for attempt in $(seq 1 1000); do
        if [ "$(state_of "$1")" = T ]; then
            return 0
        fi
        sleep 0.01
    done
    return 1
}

# The state letter of process $1 (R, S, T, Z, ...), or nothing once it is gone.
state_of() {
    awk '{print $3}' "/proc/$1/stat" 2>/dev/null || true
}

now_ms() {
    date +%s%3N
}

# One writer: ten sets through its project folder, each tried again while status 3 says the
# document is locked elsewhere. Prints "STATUS ITEM" per set.
writer() {
    local project=$1 machine=$2 writer=$3 set status
    for set in $(seq 1 "$sets_per_writer"); do
        local item="w${machine}_${writer}_${set}"
        for try in $(seq 1 200); do
            status=0
            set_one "$project" "$machine" "$item" 2>>"$work/errors" || status=$?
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
# figures. With CHECKED 1 it fails when an edit reported saved is missing or a read found a
# document unreadable.
run() {
    local name=$1 first=$2 second=$3 local_folder=$4 read_first=$5 read_second=$6 checked=$7
    rm -rf "$work/stop" "$work/errors" "$work/read-errors"
    touch "$work/errors" "$work/read-errors"
    fresh_definition "$local_folder"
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
    local present status item
    present=$(present_items "$local_folder")
    while read -r status item; do
        case $status in
            0) saved=$((saved + 1))
               if ! grep -qw -- "$item" <<<"$present"; then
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
    if [ "$failed" -ne 0 ] || [ "$unreadable" -ne 0 ] || [ "$lost" -ne 0 ]; then
        sort "$work/errors" "$work/read-errors" | uniq -c | sort -rn | head -8
    fi
    rm -f "$work/read-errors"
    [ "$checked" -eq 0 ] || { [ "$lost" -eq 0 ] && [ "$unreadable" -eq 0 ] && [ "$failed" -eq 0 ]; }
}

# A writer killed while it holds the lock leaves no lock behind: the kernel drops an open file
# description lock with its last descriptor. The next writer must save at once.
killed_holder() {
    local project=$1
    LD_PRELOAD=$stop_at_lock ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
        "$qeldef" --system "$work/system" --user "$work/user1" --project "$project" \
        set c killed --level project >/dev/null 2>&1 &
    local holder=$! stopped=0
    stopped_wait "$holder" && stopped=1
    kill -KILL "$holder"
    wait "$holder" 2>/dev/null || true
    local status=0
    "$qeldef" --system "$work/system" --user "$work/user1" --project "$project" \
        set c after-kill --level project >/dev/null 2>&1 || status=$?
    echo "lock holder killed while it held the lock ($stopped): the next writer ended with status $status"
    [ "$stopped" -eq 1 ] && [ "$status" -eq 0 ]
}

# Creations of one definition through both mounts at once, three on each, round after round:
# each round exactly one says "created" and the others that it already exists.
creations() {
    local rounds=10 created=0 exists=0 failed=0 wrong_rounds=0
    for round in $(seq 1 "$rounds"); do
        rm -rf "$work/shared/Definitions"
        mkdir -p "$work/shared/Definitions"
        local pids=()
        for machine in 1 2; do
            for creator in 1 2 3; do
                "$qeldef" --system "$work/system" --user "$work/user$machine" \
                    --project "$work/m$machine" create d --level project --name Shared \
                    >"$work/create.$machine.$creator" 2>&1 &
                pids+=($!)
            done
        done
        wait "${pids[@]}" || true
        local round_created
        round_created=$(cat "$work"/create.* | grep -c "^created" || true)
        created=$((created + round_created))
        exists=$((exists + $(cat "$work"/create.* | grep -c "already exists" || true)))
        [ "$round_created" -eq 1 ] || wrong_rounds=$((wrong_rounds + 1))
        rm -f "$work"/create.*
    done
    failed=$((rounds * 6 - created - exists))
    echo "creations through both mounts at once: $rounds rounds of 6, $created created," \
        "$exists told it exists, $failed failed otherwise, $wrong_rounds rounds without exactly" \
        "one creation"
    [ "$failed" -eq 0 ] && [ "$wrong_rounds" -eq 0 ]
}

# Temporary files of dead writers on sshfs: two creators killed through mount 1 while they hold
# their temporary files, one of the files then aged by twenty minutes; a creation through mount 2
# must remove the aged one and keep the fresh one, whose writer could still be alive on another
# machine as far as this one can tell.
dead_temporaries() {
    rm -rf "$work/shared/Definitions" "$work/aside"
    mkdir -p "$work/shared/Definitions" "$work/aside"
    local creator
    for creator in 1 2; do
        LD_PRELOAD=$stop_at_lock QEL_STOP_AT_WAITED=1 \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
            "$qeldef" --system "$work/system" --user "$work/user1" --project "$work/m1" \
            create e --level project >/dev/null 2>&1 &
        local pid=$!
        stopped_wait "$pid" || true
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        # Kept aside meanwhile, so that the second creator, which would stop at its lock of
        # this one's file while it cleans up, stops at its own.
        [ "$creator" -eq 1 ] && mv "$work"/shared/Definitions/.qel-*.tmp "$work/aside/"
    done
    local aged fresh
    aged=$(ls "$work"/aside/.qel-*.tmp 2>/dev/null || true)
    fresh=$(ls "$work"/shared/Definitions/.qel-*.tmp 2>/dev/null || true)
    if [ -z "$aged" ] || [ -z "$fresh" ]; then
        echo "FAIL: the killed creators left no temporary files" >&2
        return 1
    fi
    aged=$work/shared/Definitions/$(basename "$aged")
    mv "$work"/aside/.qel-*.tmp "$aged"
    touch -d "-20 minutes" "$aged"
    "$qeldef" --system "$work/system" --user "$work/user2" --project "$work/m2" \
        create e --level project >/dev/null
    local aged_left=0 fresh_left=0
    [ -e "$aged" ] && aged_left=1
    [ -e "$fresh" ] && fresh_left=1
    echo "temporary files of dead writers on sshfs: aged one left: $aged_left, fresh one left:" \
        "$fresh_left"
    [ "$aged_left" -eq 0 ] && [ "$fresh_left" -eq 1 ]
}

# The alternative: a holder on machine 1 stops right after its last check that it still holds
# its owner file, before it publishes. A writer on machine 2 waits until the owner file is stale,
# breaks it, takes the lock and reads the document, and stops there; the first holder goes on
# and publishes, then the second. Prints how many edits reported saved were lost.
stalled_holder() {
    local first=$1 second=$2 local_folder=$3
    fresh_definition "$local_folder"
    lockfile_env_of "$first" 1
    "${lockfile_env[@]}" QEL_LOCKFILE_STALL=publish "$lockfile_set" c stalled \
        2>"$work/holder-errors" &
    local holder=$!
    if ! stopped_wait "$holder"; then
        echo "FAIL: the stalled holder did not stop" >&2
        kill -KILL "$holder"
        return 1
    fi
    local start next="" next_status=3
    start=$(now_ms)
    lockfile_env_of "$second" 2
    for try in $(seq 1 1000); do
        "${lockfile_env[@]}" QEL_LOCKFILE_STALL=locked "$lockfile_set" c second \
            2>>"$work/errors" &
        next=$!
        while [[ "$(state_of "$next")" == [RSD] ]]; do
            sleep 0.01
        done
        [ "$(state_of "$next")" = T ] && break
        next_status=0
        wait "$next" || next_status=$?
        next=""
        [ "$next_status" -ne 3 ] && break
        sleep 0.05
    done
    local waited=$(($(now_ms) - start))
    kill -CONT "$holder"
    local holder_status=0
    wait "$holder" || holder_status=$?
    if [ -n "$next" ]; then
        kill -CONT "$next"
        next_status=0
        wait "$next" || next_status=$?
    fi
    local present lost=0 saved=0 status item
    present=$(present_items "$local_folder")
    for pair in "$holder_status stalled" "$next_status second"; do
        read -r status item <<<"$pair"
        if [ "$status" -eq 0 ]; then
            saved=$((saved + 1))
            grep -qw -- "$item" <<<"$present" || lost=$((lost + 1))
        fi
    done
    echo "owner-file locks, holder stalled before it publishes: the other machine took the lock" \
        "after $waited ms (stale after $stale_ms ms); the stalled holder ended with status" \
        "$holder_status, the other writer with $next_status; $saved edits reported saved, $lost lost"
    cat "$work/holder-errors"
}

# The alternative: a holder killed while it holds its owner file. Prints how long the next
# writer on the same machine and on the other machine waited.
killed_lockfile_holder() {
    local first=$1 second=$2 local_folder=$3 waits=() project machine
    fresh_definition "$local_folder"
    for next in "$first 1" "$second 2"; do
        lockfile_env_of "$first" 1
        "${lockfile_env[@]}" QEL_LOCKFILE_STALL=publish "$lockfile_set" c killed 2>>"$work/errors" &
        local holder=$!
        stopped_wait "$holder" || true
        kill -KILL "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
        local start next_status=3
        start=$(now_ms)
        read -r project machine <<<"$next"
        lockfile_env_of "$project" "$machine"
        for try in $(seq 1 1000); do
            next_status=0
            "${lockfile_env[@]}" "$lockfile_set" c "after$machine" 2>>"$work/errors" ||
                next_status=$?
            [ "$next_status" -ne 3 ] && break
            sleep 0.05
        done
        waits+=("$(($(now_ms) - start)) ms (status $next_status)")
    done
    echo "owner-file locks, holder killed: the next writer saved after ${waits[0]} on its" \
        "machine, after ${waits[1]} on the other machine"
}

# A folder declared in QEL_SINGLE_MACHINE_DIRS takes this machine's locks even on sshfs, since
# the user says no other machine writes there; an undeclared one, or one beside a declared
# folder, is still refused with status 4.
single_machine() {
    local project=$1 declared=0 undeclared=0 beside=0
    fresh_definition "$local_folder"
    local levels=(--system "$work/system" --user "$work/user1" --project "$project")
    QEL_SINGLE_MACHINE_DIRS="$project" "$qeldef" "${levels[@]}" set c declared --level project \
        >/dev/null 2>>"$work/errors" || declared=$?
    "$qeldef" "${levels[@]}" set c undeclared --level project >/dev/null 2>&1 || undeclared=$?
    QEL_SINGLE_MACHINE_DIRS="$project-beside:relative" "$qeldef" "${levels[@]}" \
        set c beside --level project >/dev/null 2>&1 || beside=$?
    echo "single-machine folders on sshfs: declared status $declared, undeclared status" \
        "$undeclared, another folder declared status $beside"
    if [ "$declared" -ne 0 ] || [ "$undeclared" -ne 4 ] || [ "$beside" -ne 4 ] ||
        ! "$qeldef" --system "$work/system" --project "$local_folder" get c declared >/dev/null; then
        echo "FAIL: single-machine folders" >&2
        return 1
    fi
}

harness_status=0
m1=$work/m1
m2=$work/m2
local_folder=$work/shared
run "sshfs, two mounts" "$m1" "$m2" "$local_folder" "$m1" "$m2" 1 || harness_status=1
run "saved on the server, read through both mounts" "$local_folder" "$local_folder" \
    "$local_folder" "$m1" "$m2" 1 || harness_status=1
run "local folder" "$local_folder" "$local_folder" "$local_folder" "$local_folder" \
    "$local_folder" 1 || harness_status=1
killed_holder "$local_folder" || harness_status=1
creations || harness_status=1
dead_temporaries || harness_status=1
single_machine "$m1" || harness_status=1
echo "The alternative, measured for comparison (not what the library does):"
setter=lockfile
run "owner-file locks, two sshfs mounts" "$m1" "$m2" "$local_folder" "$m1" "$m2" 0
run "owner-file locks, two sshfs mounts with sshfs's caches" "$work/m3" "$work/m4" \
    "$local_folder" "$work/m3" "$work/m4" 0
stalled_holder "$m1" "$m2" "$local_folder" || harness_status=1
killed_lockfile_holder "$m1" "$m2" "$local_folder"
exit $harness_status
