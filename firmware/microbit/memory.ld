/* The nRF51822 of the micro:bit has 256 KB of flash at 0 and 16 KB of SRAM at
   0x20000000; the regions are the firmware's budgets, smaller.
   A measuring build, never shipped, may take more flash (__flash_bytes). */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = DEFINED(__flash_bytes) ? __flash_bytes : 12K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 2K
}

INCLUDE cortex_m.ld
