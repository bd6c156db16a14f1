/* The nRF51822 of the micro:bit has 256 KB of flash at 0 and 16 KB of SRAM at
   0x20000000. The regions are the firmware's budgets, smaller: the board's
   row of boards.cmake gives their lengths to the linker (__flash_bytes,
   __ram_bytes). */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = __flash_bytes
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = __ram_bytes
}

INCLUDE cortex_m.ld
