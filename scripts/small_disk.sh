#!/bin/sh
# Runs a command with SMALL_DISK naming the folder of a file system of SIZE
# bytes (a tmpfs), mounted in a mount namespace of the command's own, so that
# nothing outside sees it and it goes away with the command.
#   scripts/small_disk.sh SIZE COMMAND [ARGUMENT...]
# Needs root, or user namespaces for --map-root-user; without either the
# command runs with SMALL_DISK unset, and its tests of a full disk skip.
set -u
size=$1
shift
run_on_small_disk='folder=$(mktemp -d) || exit 1
mount -t tmpfs -o "size=$0" pavenor-small-disk "$folder" || exit 1
SMALL_DISK=$folder "$@"
status=$?
umount "$folder"
rmdir "$folder"
exit "$status"'
can_mount='folder=$(mktemp -d) || exit 1
mount -t tmpfs -o size=4k pavenor-small-disk "$folder"
status=$?
umount "$folder" 2>/dev/null
rmdir "$folder"
exit "$status"'
for user in "" --map-root-user; do
    # shellcheck disable=SC2086 # $user is an option or nothing
    if unshare --mount --propagation private $user sh -c "$can_mount" 2>/dev/null; then
        # shellcheck disable=SC2086
        exec unshare --mount --propagation private $user sh -c "$run_on_small_disk" "$size" "$@"
    fi
done
echo "small_disk.sh: no mount namespace here (not root, no user namespaces): SMALL_DISK unset" >&2
exec "$@"
