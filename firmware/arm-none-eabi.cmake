# The board build: the same project, cross-compiled for one board's core.
#   cmake -S . -B build-arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=firmware/arm-none-eabi.cmake \
#         -DPAVENOR_BOARD=NAME   (a board of firmware/boards.cmake; the first when none)
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# No start files nor system calls to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PAVENOR_BOARD)

include(${CMAKE_CURRENT_LIST_DIR}/boards.cmake)
if(NOT PAVENOR_BOARD)
    set(PAVENOR_BOARD ${PAVENOR_DEFAULT_BOARD})
endif()
set(PAVENOR_BOARD ${PAVENOR_BOARD} CACHE STRING "The board, one of firmware/boards.cmake")
pavenor_board_row(${PAVENOR_BOARD})
set(cpu "-mcpu=${board_cpu} -mthumb")
# Link-time optimisation: the keypad, the session layer and the board are then
# one program, and calls that only ever reach one function are made direct.
# GCC's loop optimisations trade flash for speed even at -Os: some 40 to 100
# bytes an image here, and no loop of the keypad's is hot enough to miss them.
set(size "-Os -fno-tree-loop-optimize")
set(CMAKE_CXX_FLAGS_INIT
    "${cpu} ${size} -fno-exceptions -fno-rtti -fno-threadsafe-statics -ffunction-sections -fdata-sections -flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${cpu} ${size} -flto -nostartfiles --specs=nano.specs -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
