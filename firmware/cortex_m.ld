/* The sections of every board's image; the board's memory.ld gives the
   regions, which are the budgets: an image that outgrows one does not link.

   RAM, from its bottom: the stack, then .data and .bss. The stack takes all
   the budget they leave, so that the budget holds the deepest stack too, and
   a stack that overflows leaves RAM and faults instead of overwriting the
   keypad's state. A test build may give it less (__stack_bytes). */

ENTRY(reset_handler)

SECTIONS
{
    .vectors : {
        __image_start = .;
        KEEP(*(.vectors))
        KEEP(*(.vectors.irq))
    } > FLASH

    .text : {
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    /* Unwinding tables some libgcc routines carry, never used without exceptions. */
    .ARM.exidx : { *(.ARM.exidx*) } > FLASH

    .stack (NOLOAD) : {
        __stack_bottom = .;
        . += DEFINED(__stack_bytes) ? __stack_bytes
                                    : LENGTH(RAM) - SIZEOF(.data) - SIZEOF(.bss);
        __stack_top = .;
    } > RAM

    .data : {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > FLASH
    __data_load = LOADADDR(.data);

    /* Which board and variant the image is for (identity.cpp), then the image's
       last word: the CRC-32 of everything before it (seal.cmake). */
    .identity : { KEEP(*(.identity)) } > FLASH
    .checksum : {
        __checksum_start = .;
        LONG(0)
    } > FLASH

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } > RAM
}
