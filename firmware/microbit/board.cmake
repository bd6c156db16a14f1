# The BBC micro:bit (an nRF51822), QEMU's microbit.
set(board_sources microbit/board.cpp microbit/uart.cpp)
