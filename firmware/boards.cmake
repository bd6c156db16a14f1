# The boards the firmware runs on, one row each: the name QEMU emulates it
# under, which is also its folder in firmware/; its core, for the compiler; its
# core's clock in Hz; the budgets of its images, flash and RAM in bytes, which
# the link enforces (firmware/CMakeLists.txt gives them to the linker, and the
# budget tests read them here); "hex" when its images also come as Intel HEX
# (the micro:bit's USB drive takes that); and last, its name for people. The
# first row is the board when none is named. Whatever names the boards is made
# from these rows: the board builds (arm-none-eabi.cmake), the images and their
# names, the C++ table (session/boards.h.in), the tests, the manual pages'
# lists of boards, and, for the scripts, the list of images
# share/pavenor/firmware-images.txt in the build folder.
set(PAVENOR_BOARD_ROWS
    "lm3s811evb cortex-m3 50000000 10240 2048 - Stellaris LM3S811 evaluation board"
    "stm32vldiscovery cortex-m3 24000000 10240 2048 - STM32VLDISCOVERY"
    "microbit cortex-m0 16000000 10240 2048 hex BBC micro:bit V1")

# An image's name before its extension (.bin, .elf, .hex).
set(PAVENOR_IMAGE_STEM "firmware-BOARD-VARIANT")
set(PAVENOR_VARIANTS 1 2)
# The receive ring of the images that ship, in bytes; a power of two.
set(PAVENOR_SHIPPED_RX_RING_BYTES 32)
# The serial link's speed, 8N1, on every board and at the desktop's end.
set(PAVENOR_BAUD 115200)

# pavenor_board_fields(ROW): sets board, board_cpu, board_clock_hz,
# board_flash_bytes, board_ram_bytes, board_hex and board_title.
macro(pavenor_board_fields row)
    string(REPLACE " " ";" _pavenor_fields "${row}")
    list(GET _pavenor_fields 0 board)
    list(GET _pavenor_fields 1 board_cpu)
    list(GET _pavenor_fields 2 board_clock_hz)
    list(GET _pavenor_fields 3 board_flash_bytes)
    list(GET _pavenor_fields 4 board_ram_bytes)
    list(GET _pavenor_fields 5 board_hex)
    list(SUBLIST _pavenor_fields 6 -1 board_title)
    list(JOIN board_title " " board_title)
    if(board_hex STREQUAL "hex")
        set(board_hex ON)
    else()
        set(board_hex OFF)
    endif()
endmacro()

# pavenor_board_row(NAME): the fields of board NAME; a fatal error for another name.
macro(pavenor_board_row name)
    set(_pavenor_found OFF)
    foreach(_pavenor_row ${PAVENOR_BOARD_ROWS})
        pavenor_board_fields("${_pavenor_row}")
        if(board STREQUAL "${name}")
            set(_pavenor_found ON)
            break()
        endif()
    endforeach()
    if(NOT _pavenor_found)
        message(FATAL_ERROR "No board \"${name}\": the boards are ${PAVENOR_BOARDS}")
    endif()
endmacro()

# pavenor_board_budgets(BOARD FLASH_OUT RAM_OUT): board BOARD's budgets, in bytes.
function(pavenor_board_budgets name flash_out ram_out)
    pavenor_board_row(${name})
    set(${flash_out} ${board_flash_bytes} PARENT_SCOPE)
    set(${ram_out} ${board_ram_bytes} PARENT_SCOPE)
endfunction()

# pavenor_image_stem(OUT BOARD VARIANT): "firmware-BOARD-VARIANT" for that board and variant.
function(pavenor_image_stem out board variant)
    string(REPLACE "BOARD" "${board}" stem "${PAVENOR_IMAGE_STEM}")
    string(REPLACE "VARIANT" "${variant}" stem "${stem}")
    set(${out} ${stem} PARENT_SCOPE)
endfunction()

# pavenor_board_images(OUT BOARD [VARIANT]): the file names of every image of
# BOARD, or of its images for VARIANT.
function(pavenor_board_images out board)
    pavenor_board_row(${board})
    set(variants ${PAVENOR_VARIANTS})
    if(ARGC GREATER 2)
        set(variants ${ARGV2})
    endif()
    set(files "")
    foreach(n ${variants})
        pavenor_image_stem(stem ${board} ${n})
        list(APPEND files ${stem}.bin ${stem}.elf)
        if(board_hex)
            list(APPEND files ${stem}.hex)
        endif()
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

set(PAVENOR_BOARDS "")
foreach(_pavenor_row ${PAVENOR_BOARD_ROWS})
    pavenor_board_fields("${_pavenor_row}")
    list(APPEND PAVENOR_BOARDS ${board})
endforeach()
list(GET PAVENOR_BOARDS 0 PAVENOR_DEFAULT_BOARD)
