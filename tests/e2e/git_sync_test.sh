# The password file shared through git, with the real program, real keys, real gpg and real git: two
# administrators with clones of one bare repository each edit an account and save (a commit naming no
# account), then Synchronize in turn: the first pushes, the second fetches, merges and pushes, the first
# brings that in; both end with every edit and a linear history. Then a push race made on purpose: a
# stand-in git lets the other administrator push between our fetch and our push; the refused push
# fetches and merges again. The second administrator's merging run is traced with every process it
# starts: the fixture's marker, on every line, never reaches a file, a command line, or a git object.
source "$(dirname "$0")/../harness/lib.sh"

marker=SYNCMARK7f3a
passphrase=Sync-Trace-Passphrase-81d2
trace=$SK_TMP/trace.log
export GIT_CONFIG_NOSYSTEM=1
real_git=$(command -v git)

sk_gpg_home

# Every line carries the marker; the names are what no commit message may hold.
line_root() { sk_record "acme-$marker" web "alpha-$marker" ssh 22 root "$1"; }
line_bob() { sk_record "acme-$marker" web "alpha-$marker" ssh 22 bob "$1"; }
line_carol() { sk_record "beta-$marker" "" "gamma-$marker" ftp 21 carol "$1"; }
line_dave() { sk_record "delta-$marker" db "epsilon-$marker" ssh "" dave "$1"; }
line_erin() { sk_record "zeta-$marker" "" "omega-$marker" ssh "" erin "$1"; }
names=(acme beta delta zeta alpha gamma epsilon omega root bob carol dave erin "$marker")

original=$(line_root "pw-root-$marker"; line_bob "pw-bob-$marker"; line_carol "pw-carol-$marker"; line_dave "pw-dave-$marker")$'\n'
# Admin 1 changes root's password, admin 2 carol's.
after_sync=$(line_root "root-2-$marker"; line_bob "pw-bob-$marker"; line_carol "carol-2-$marker"; line_dave "pw-dave-$marker")$'\n'
# The race: the other administrator first pushes bob's new password, and while we push, erin's new account.
bob_pushed=$(line_root "root-2-$marker"; line_bob "bob-3-$marker"; line_carol "carol-2-$marker"; line_dave "pw-dave-$marker")$'\n'
race_pushed=$(line_root "root-2-$marker"; line_bob "bob-3-$marker"; line_carol "carol-2-$marker"; line_dave "pw-dave-$marker"; line_erin "pw-erin-$marker")$'\n'
# Admin 1 meanwhile changes dave's.
after_race=$(line_root "root-2-$marker"; line_bob "bob-3-$marker"; line_carol "carol-2-$marker"; line_dave "dave-3-$marker"; line_erin "pw-erin-$marker")$'\n'

# The versions the script commits itself, encrypted before anything is traced; plaintext never goes to disk.
printf '%s' "$original" | sk_encrypt_symmetric "$SK_TMP/original.gpg" "$passphrase"
printf '%s' "$bob_pushed" | sk_encrypt_symmetric "$SK_TMP/bob.gpg" "$passphrase"
printf '%s' "$race_pushed" | sk_encrypt_symmetric "$SK_TMP/race.gpg" "$passphrase"

# ---- The repositories: a bare one with the file committed, and a clone for each administrator ----
bare=$SK_TMP/team.git
clone1=$SK_TMP/admin1
clone2=$SK_TMP/admin2
seed=$SK_TMP/seed
git -c init.defaultBranch=main init -q --bare "$bare"
git -c init.defaultBranch=main init -q "$seed"
cp "$SK_TMP/original.gpg" "$seed/accounts.gpg"
git -C "$seed" add accounts.gpg
git -C "$seed" -c user.name=Seed -c user.email=seed@example.invalid commit -qm start
git -C "$seed" push -q "$bare" main
for n in 1 2; do
    clone=$SK_TMP/admin$n
    git clone -q "$bare" "$clone"
    git -C "$clone" config user.name "Admin $n"
    git -C "$clone" config user.email "admin$n@example.invalid"
done
start_commit=$(git -C "$bare" rev-parse main)

head_of() { git -C "$1" rev-parse HEAD; }
bare_main() { git -C "$bare" rev-parse main; }
decrypt() { gpg --batch --quiet --no-symkey-cache --pinentry-mode loopback --passphrase "$passphrase" -d; }
# The file as a clone's work tree, or a commit, has it, decrypted.
file_text() { decrypt <"$1/accounts.gpg"; echo .; }
commit_text() { git -C "$1" show "$2:accounts.gpg" | decrypt; echo .; }

# ---- Driving the window ----
# Starts the program on a clone's file and loads it: the tree shows rows once the load is in.
open_clone() {
    local i rows
    sk_start "$1/accounts.gpg"
    sk_wait_window 40 || return 1
    # Under strace the program is the tracer's child.
    program_pid=$(pgrep -P "$SK_PID" -x sealkeep || echo "$SK_PID")
    sk_type_passphrase "$passphrase" || return 1
    for ((i = 0; i < 60; i++)); do
        sleep 0.5
        sk_measure_tree && rows=$(sk_tree_rows_shown) && [ "${rows:-0}" -gt 0 ] && break
    done
    sleep 0.3
    sk_measure_tree
}
# edit_password USER NEW: finds the user's account by the search entry and types its new password in the
# account dialog (F2).
edit_password() {
    sk_search "$1"
    sleep 0.5
    sk_key F2
    sk_check_eq "F2 on $1's account opens the account dialog" "Edit account" "$(sk_wait_dialog)"
    sk_key alt+p ctrl+a
    sk_type "$2"
    sk_key Return
    sk_wait_main_active
}
# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
    local end=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$end" ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
# The password the window has for a user's account (Action > Copy password), polled for: after a branch
# moves, the window follows the file once it has decrypted it again.
password_is() {
    sk_search "$1" && sleep 0.3 && sk_menu a 1 && sleep 0.4 && [ "$(sk_selection clipboard)" = "$2" ]
}
head_moved() { [ "$(head_of "$1")" != "$2" ]; }
# A synchronization is over when the clone's branch is the bare repository's, its work tree has that
# commit's file, and the program runs nothing (no git, no gpg) for a while.
runs_nothing() { ! pgrep -P "$program_pid" >/dev/null; }
synchronized() {
    [ "$(head_of "$1")" = "$(bare_main)" ] && git -C "$1" diff --quiet HEAD -- accounts.gpg &&
        runs_nothing && sleep 0.5 && runs_nothing
}
save() {
    local before
    before=$(head_of "$1")
    sk_focus
    sk_key ctrl+s
    sk_check "Ctrl+S in $(basename "$1") makes a commit" wait_until 30 head_moved "$1" "$before"
}
# synchronize CLONE SHOT [toolbar]: File > Synchronize by its mnemonic, or the toolbar's Sync button.
synchronize() {
    sk_focus
    if [ "${3:-}" = toolbar ]; then
        local x y
        read -r x y < <(sk_toolbar_buttons | tail -n 1)
        sk_click_window "$SK_WID" "${x:-0}" "${y:-0}"
    else
        sk_key alt+f
        sleep 0.4
        sk_key y
    fi
    sk_check "Synchronize in $(basename "$1") ends with the branch pushed or followed" wait_until 60 synchronized "$1"
    local shot
    shot=$(sk_screenshot "$2") && sk_log "screenshot: $shot"
}
close_program() {
    sk_check_eq "no unsaved edits left in the window" Sealkeep "$(sk_x xdotool getwindowname "$SK_WID")"
    sk_close_window
    sk_wait_exit 20
    sk_check_eq "$1: the program ends with status 0" 0 "$SK_STATUS"
}
# Every commit message from HEAD down, and none of them holds a name of the fixture.
check_history() {
    local what=$1 clone=$2 expected=$3 log name named=
    log=$(git -C "$clone" log --format=%B HEAD)
    sk_check_eq "$what: the commit messages, newest first" "$expected" "$(git -C "$clone" log --format=%s HEAD)"
    for name in "${names[@]}"; do
        [[ "$log" == *"$name"* ]] && named+=" $name"
    done
    sk_check_eq "$what: no commit message names a customer, server or user" "" "$named"
    sk_check_eq "$what: a linear history" "" "$(git -C "$clone" rev-list --merges HEAD)"
    sk_check_eq "$what: HEAD is origin/main" "$(git -C "$clone" rev-parse origin/main)" "$(head_of "$clone")"
    sk_check_eq "$what: HEAD is the bare repository's main" "$(bare_main)" "$(head_of "$clone")"
    sk_check_eq "$what: nothing left uncommitted" "" "$(git -C "$clone" status --porcelain --untracked-files=no)"
}

sk_start_wm || exit 1

# ---- 1. Two administrators edit and save; Synchronize in turn ----
changed1="Sealkeep: 1 account changed"

open_clone "$clone1" || { sk_fail "admin 1: no window or no load"; sk_finish; }
edit_password root "root-2-$marker"
save "$clone1"
sk_check_eq "admin 1's save: a message with counts only" "$changed1" "$(git -C "$clone1" log -1 --format=%B)"
sk_check_eq "admin 1's save commits the file alone" accounts.gpg "$(git -C "$clone1" show --name-only --format= HEAD)"
admin1_save=$(head_of "$clone1")
# Nothing new on the remote: the commit is pushed as it is.
synchronize "$clone1" admin1-push
sk_check_eq "admin 1's commit is the bare repository's main" "$admin1_save" "$(bare_main)"
close_program "admin 1, saved and pushed"

# Admin 2 has not fetched: the branches diverge. This run is traced (see the end).
gpg-connect-agent /bye >/dev/null 2>&1
SK_WRAP=(strace -f -y -s 4096 -e trace=execve,openat,write,writev,pwrite64,pwritev,rename,renameat,renameat2 -o "$trace")
open_clone "$clone2" || { sk_fail "admin 2: no window or no load under strace"; sk_finish; }
SK_WRAP=()
traced_err=$SK_ERR
edit_password carol "carol-2-$marker"
save "$clone2"
sk_check_eq "admin 2's save: a message with counts only" "$changed1" "$(git -C "$clone2" log -1 --format=%B)"
sk_check_eq "admin 2's save is on the start, not fetched" "$start_commit" "$(git -C "$clone2" rev-parse HEAD~1)"
synchronize "$clone2" admin2-merge
sk_check_eq "admin 2's merge is committed on top of admin 1's commit" "$admin1_save" "$(git -C "$clone2" rev-parse HEAD~1)"
sk_check_eq "admin 2's file has both edits" "$after_sync." "$(file_text "$clone2")"
close_program "admin 2, traced, merged and pushed"

# Admin 1 is behind now: the merge comes in, and the window follows it.
open_clone "$clone1" || { sk_fail "admin 1 again: no window or no load"; sk_finish; }
synchronize "$clone1" admin1-follow toolbar
sk_check "admin 1's window shows carol's password from admin 2" wait_until 20 password_is carol "carol-2-$marker"
close_program "admin 1, synchronized again"

for n in 1 2; do
    clone=$SK_TMP/admin$n
    sk_check_eq "admin $n's file has every edit" "$after_sync." "$(file_text "$clone")"
    check_history "admin $n" "$clone" "$changed1"$'\n'"$changed1"$'\n'start
done
sk_check_eq "the bare repository's main has the merge" "$after_sync." "$(commit_text "$bare" main)"

# ---- 2. A push race: the other administrator pushes between our fetch and our push ----
# Admin 2 pushes bob's new password (git alone, as another machine would), so that admin 1's next
# Synchronize merges. A stand-in git, first on PATH for the program only, logs each subcommand and, on the
# first push it sees, lets admin 2 commit and push erin's new account before the real push runs.
cp "$SK_TMP/bob.gpg" "$clone2/accounts.gpg"
git -C "$clone2" commit -qam "$changed1"
git -C "$clone2" push -q
bob_commit=$(head_of "$clone2")

stand_in=$SK_TMP/stand-in
mkdir -p "$stand_in"
race_log=$SK_TMP/race.log
calls=$SK_TMP/git-calls.log
: >"$calls"
cat >"$stand_in/git" <<STANDIN
#!/bin/sh
# The subcommand: the first word that is no option, past options' values (-C DIR, -c NAME=VALUE).
sub=
skip=
for arg in "\$@"; do
    if [ -n "\$skip" ]; then skip=; continue; fi
    case \$arg in
        -C|-c|--git-dir|--work-tree|--namespace|--config-env) skip=1 ;;
        -*) ;;
        *) sub=\$arg; break ;;
    esac
done
echo "\$sub" >>'$calls'
if [ "\$sub" = push ] && mkdir '$SK_TMP/raced' 2>/dev/null; then
    {
        cp '$SK_TMP/race.gpg' '$clone2/accounts.gpg' &&
            '$real_git' -C '$clone2' commit -qam 'Sealkeep: 1 account added' &&
            '$real_git' -C '$clone2' push -q &&
            echo 'the other administrator pushed'
    } >>'$race_log' 2>&1
fi
exec '$real_git' "\$@"
STANDIN
chmod +x "$stand_in/git"

SK_WRAP=(env "PATH=$stand_in:$PATH")
open_clone "$clone1" || { sk_fail "the race: no window or no load"; sk_finish; }
SK_WRAP=()
edit_password dave "dave-3-$marker"
# Synchronize with the edit unsaved: it is saved (and committed) first.
synchronize "$clone1" race
sk_check "the window shows erin's account, pushed during the race" wait_until 20 password_is erin "pw-erin-$marker"
sk_check "the window shows bob's password, pushed before" wait_until 20 password_is bob "bob-3-$marker"
sk_check "the window keeps dave's edit" wait_until 20 password_is dave "dave-3-$marker"
close_program "admin 1, the push race"

sk_check_eq "the other administrator pushed during our push" "the other administrator pushed" "$(cat "$race_log")"
race_commit=$(git -C "$clone2" rev-parse HEAD)
sk_check_eq "our push was refused once and made again after a second fetch and merge" \
    "fetch fetch merge-tree merge-tree push push" "$(grep -xE 'fetch|merge-tree|push' "$calls" | sort | xargs)"
sk_check_eq "our merge is committed on top of the racing commit" "$race_commit" "$(git -C "$clone1" rev-parse HEAD~1)"
sk_check_eq "the racing commit is on top of bob's" "$bob_commit" "$(git -C "$clone1" rev-parse HEAD~2)"
sk_check_eq "admin 1's file has every edit" "$after_race." "$(file_text "$clone1")"
sk_check_eq "the bare repository's main has every edit" "$after_race." "$(commit_text "$bare" main)"
git -C "$clone2" pull -q --ff-only
sk_check_eq "admin 2 fast-forwards to every edit" "$after_race." "$(file_text "$clone2")"
race_history="$changed1"$'\n'"Sealkeep: 1 account added"$'\n'"$changed1"$'\n'"$changed1"$'\n'"$changed1"$'\n'start
for n in 1 2; do
    check_history "after the race, admin $n" "$SK_TMP/admin$n" "$race_history"
done

# ---- 3. The traced run: admin 2's load, save and merging Synchronize ----
sk_check "the trace saw git merge the trees" grep -q 'execve("[^"]*git", \[.*"merge-tree"' "$trace"
sk_check "the trace saw git push" grep -q 'execve("[^"]*git", \[.*"push"' "$trace"
sk_check "the trace saw gpg encrypt" grep -q 'execve("[^"]*gpg", \[.*"--symmetric"' "$trace"
sk_check "the trace saw the plaintext pass through a pipe to gpg" grep -q "write([0-9]*<pipe:.*$marker" "$trace"
file_writes=$(grep -E '(write|writev|pwrite64|pwritev)\([0-9]+</' "$trace" | grep -vE '\([0-9]+</dev/' |
    grep -vF "($(basename "$traced_err")" | grep -vE '^[0-9]+ +write\(2<')
sk_check "the trace saw writes into the clone's git folder" grep -qF "$clone2/.git/" <<<"$file_writes"
sk_check_not_contains "no write to a regular file holds the plaintext" "$file_writes" "$marker"
sk_check_not_contains "no write to a regular file holds the passphrase" "$file_writes" "$passphrase"
execs=$(grep 'execve(' "$trace")
sk_check_not_contains "no command line holds the plaintext" "$execs" "$marker"
sk_check_not_contains "no command line holds the passphrase" "$execs" "$passphrase"
leftovers=$(grep -rlF -- "$marker" "$SEALKEEP_SCRATCH" "$GNUPGHOME" 2>/dev/null | grep -vxF "$trace")
sk_check_eq "no file left on disk holds the plaintext" "" "$leftovers"
sk_check_eq "no temporary file of the merge is left in the git folders" "" \
    "$(find "$clone1/.git" "$clone2/.git" -name 'sealkeep-*')"
# Git compresses its objects: every object of each repository, reachable or not, read back through git.
for repo in "$clone1" "$clone2" "$bare"; do
    objects=$(git -C "$repo" cat-file --batch-all-objects --batch | grep -caF -- "$marker")
    sk_check_eq "no object in $(basename "$repo") holds the plaintext" 0 "$objects"
    blobs=$(git -C "$repo" cat-file --batch-all-objects --batch-check='%(objecttype)' | grep -c blob)
    sk_check "$(basename "$repo") has blobs to look at ($blobs)" test "$blobs" -ge 3
done

sk_finish
