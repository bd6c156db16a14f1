# Ends a firmware image with the CRC-32 of the bytes before it, in the ELF file
# and in the flat image, so that a damaged copy can be told from a whole one:
# by the board at reset, by the programs before they start QEMU.
#   cmake -DOBJCOPY=... -DELF=... -DBIN=... [-DHEX=...] -P seal.cmake
# HEX, when given, gets the sealed image as Intel HEX too, for boards that take
# that (the micro:bit's USB drive).
# The linker script leaves the last 4 bytes, section .checksum, for it.
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${BIN} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJCOPY} could not make ${BIN}")
endif()
file(READ ${BIN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR body "${digits} / 2 - 4")

# The reflected CRC-32 of IEEE 802.3, a table a byte.
set(table "")
foreach(n RANGE 255)
    set(c ${n})
    foreach(bit RANGE 7)
        math(EXPR low "${c} & 1")
        math(EXPR c "(${c} >> 1) & 0x7FFFFFFF")
        if(low)
            math(EXPR c "${c} ^ 0xEDB88320")
        endif()
    endforeach()
    list(APPEND table ${c})
endforeach()
set(crc 0xFFFFFFFF)
math(EXPR last "${body} - 1")
foreach(i RANGE ${last})
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR index "(${crc} ^ 0x${byte}) & 0xFF")
    list(GET table ${index} entry)
    math(EXPR crc "((${crc} >> 8) & 0x00FFFFFF) ^ ${entry}")
endforeach()
math(EXPR crc "${crc} ^ 0xFFFFFFFF" OUTPUT_FORMAT HEXADECIMAL)

# Four raw bytes, little-endian, through an Intel HEX record: CMake writes no NUL.
string(REGEX REPLACE "^0x" "" crc "${crc}")
string(LENGTH "${crc}" length)
while(length LESS 8)
    set(crc "0${crc}")
    string(LENGTH "${crc}" length)
endwhile()
set(record "04000000")
set(sum 4)
foreach(at 6 4 2 0)
    string(SUBSTRING "${crc}" ${at} 2 byte)
    string(APPEND record "${byte}")
    math(EXPR sum "${sum} + 0x${byte}")
endforeach()
math(EXPR check "(256 - (${sum} & 0xFF)) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" check "${check}")
if(check MATCHES "^.$")
    set(check "0${check}")
endif()
file(WRITE ${ELF}.crc.hex ":${record}${check}\n:00000001FF\n")
execute_process(COMMAND ${OBJCOPY} -I ihex -O binary ${ELF}.crc.hex ${ELF}.crc.bin
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --update-section .checksum=${ELF}.crc.bin ${ELF}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${BIN} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${ELF}.crc.hex ${ELF}.crc.bin)
if(HEX)
    execute_process(COMMAND ${OBJCOPY} -O ihex ${ELF} ${HEX} COMMAND_ERROR_IS_FATAL ANY)
endif()
