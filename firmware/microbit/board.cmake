# The BBC micro:bit (an nRF51822), QEMU's microbit.
set(board_sources microbit/board.cpp microbit/uart.cpp)
# The micro:bit's USB drive takes an Intel HEX file.
set(board_hex ON)
