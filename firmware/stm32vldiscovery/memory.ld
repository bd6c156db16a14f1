/* The STM32F100RB has 128 KB of flash at 0x08000000 (seen at 0 too when it
   boots from it) and 8 KB of SRAM at 0x20000000. The regions are the
   firmware's budgets, smaller: the board's row of boards.cmake gives their
   lengths to the linker (__flash_bytes, __ram_bytes). */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = __flash_bytes
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = __ram_bytes
}

INCLUDE cortex_m.ld
