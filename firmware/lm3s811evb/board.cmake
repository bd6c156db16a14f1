# The Stellaris LM3S811 evaluation board, QEMU's lm3s811evb.
set(board_sources lm3s811evb/board.cpp lm3s811evb/uart.cpp lm3s811evb/watchdog_clock.cpp clock.cpp)
