# The STM32VLDISCOVERY, QEMU's stm32vldiscovery.
set(board_sources stm32vldiscovery/board.cpp stm32vldiscovery/uart.cpp systick_clock.cpp clock.cpp)
