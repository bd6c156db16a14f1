# For the tests that drive a live board in real time, sourced by them:
# keypad-board --live fed through a FIFO, its QEMU child, the host's clock.

host_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# start_session BOARD MACHINE WORK: the board's input on descriptor 3, its
# output in WORK/out, its errors in WORK/err; QEMU's process id in $qemu.
start_session() {
    session_work=$3
    mkfifo "$session_work/in"
    "$1" --machine "$2" --variant 2 --live <"$session_work/in" >"$session_work/out" 2>"$session_work/err" &
    session_pid=$!
    exec 3>"$session_work/in"
    pongs=0 qemu=""
    for i in $(seq 100); do
        qemu=$(pgrep -P "$session_pid" qemu-system-arm) && break
        sleep 0.1
    done
    if [ -z "$qemu" ]; then
        echo "FAIL: QEMU did not start"; cat "$session_work/err"; exit 1
    fi
    # The board's session starts once it is ready: the clocks are compared from then on.
    ping_board
}

send() {
    printf '%s\n' "$1" >&3
}

# ping_board: $ping_host, the host's time when a ping was sent, and
# $ping_board, the board's stamp on its answer.
ping_board() {
    ping_host=$(host_ms)
    send ping
    pongs=$((pongs + 1))
    for i in $(seq 1000); do
        [ "$(grep -c ' pong$' "$session_work/out")" -ge $pongs ] && break
        sleep 0.01
    done
    ping_board=$(grep ' pong$' "$session_work/out" | sed -n "${pongs}p" | cut -d ' ' -f 1)
    if [ -z "$ping_board" ]; then
        echo "FAIL: the board did not answer ping $pongs"; cat "$session_work/err"; exit 1
    fi
}

# clock_offset: $offset, the board's clock less the host's, in ms, from the
# least of ten pings over a second: a ping that waits in a busy host's queues
# reads late.
clock_offset() {
    offset=""
    for n in 1 2 3 4 5 6 7 8 9 10; do
        least_offset
        sleep 0.1
    done
}

# least_offset: one ping, and $offset the least of its and $offset.
least_offset() {
    ping_board
    sample=$((ping_board - ping_host))
    if [ -z "$offset" ] || [ "$sample" -lt "$offset" ]; then offset=$sample; fi
}

# stall SECONDS: QEMU stopped that long, as a busy host may keep it.
stall() {
    kill -STOP "$qemu"
    sleep "$1"
    kill -CONT "$qemu"
}

# The input's end: the board's session ends, and keypad-board with it.
end_session() {
    exec 3>&-
    wait "$session_pid"
}
