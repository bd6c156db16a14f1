# The page's build: the same project, cross-compiled to WebAssembly with
# Debian's clang for wasm32-wasi (packages clang-14, lld-14, wasi-libc,
# libc++-14-dev-wasm32, libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32).
#   cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=web/wasm32-wasi.cmake
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The smallest code: the page loads it over the network. No link-time
# optimisation: wasm-ld runs it at -O2, which inlines a third more code. The
# bulk-memory instructions copy and fill memory (web/heap.cpp). No destructors
# of globals: an instance is dropped whole.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti -fno-c++-static-destructors -ffunction-sections \
-fdata-sections -mbulk-memory")
# Set whole: CMake would add its -Os after it.
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "The page's module: the smallest code")
# A library the page calls into, with no main; its exports are named in the
# code. Linked unoptimised and with its functions' names: clang would run
# wasm-opt, which drops them, and the build's asyncify pass names the
# functions it instruments (web/CMakeLists.txt). That pass optimises it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-O0 -mexec-model=reactor -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
