// The module's heap and memory copies, in place of wasi-libc's, whose dlmalloc
// and copies took 10 KB of it. Each session is a fresh instance whose
// blocks are few: the text of its recording and trace, the actions waiting
// for their turn, a script. A block is a power of two bytes, its size class
// in a header before it; a freed block waits in its class's list for the next
// request of that class.
//
// The copies are WebAssembly's bulk-memory instructions (-mbulk-memory),
// which every browser that has the page's <dialog> has too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

extern "C" unsigned char __heap_base;

namespace {

// Keeps the payload aligned as malloc's must be (max_align_t).
constexpr std::size_t header = 16;
constexpr int smallest_class = 5; // 32 bytes, 16 of them for use
constexpr int classes = 32;
constexpr std::size_t page_bytes = 65536;

struct Free {
    Free* next;
};
Free* free_blocks[classes];
std::uintptr_t top, end; // the part of memory not yet handed out

int class_of(std::size_t bytes) {
    if (bytes > (std::size_t{1} << (classes - 2))) return -1;
    int k = smallest_class;
    while ((std::size_t{1} << k) < bytes + header)
        ++k;
    return k;
}

// A new block of class k from the top of memory, which grows as needed.
unsigned char* carve(int k) {
    if (!top) {
        top = (reinterpret_cast<std::uintptr_t>(&__heap_base) + header - 1) & ~(header - 1);
        end = __builtin_wasm_memory_size(0) * page_bytes;
    }
    const std::size_t size = std::size_t{1} << k;
    if (end - top < size) {
        const std::size_t pages = (size - (end - top) + page_bytes - 1) / page_bytes;
        if (__builtin_wasm_memory_grow(0, pages) == std::size_t(-1)) return nullptr;
        end += pages * page_bytes;
    }
    auto* block = reinterpret_cast<unsigned char*>(top);
    top += size;
    return block;
}

int class_of_block(void* p) {
    return *reinterpret_cast<int*>(static_cast<unsigned char*>(p) - header);
}

} // namespace

extern "C" {

void* malloc(std::size_t bytes) {
    const int k = class_of(bytes);
    if (k < 0) return nullptr;
    unsigned char* block = reinterpret_cast<unsigned char*>(free_blocks[k]);
    if (block)
        free_blocks[k] = free_blocks[k]->next;
    else if (!(block = carve(k)))
        return nullptr;
    *reinterpret_cast<int*>(block) = k;
    return block + header;
}

void free(void* p) {
    if (!p) return;
    const int k = class_of_block(p);
    auto* block = reinterpret_cast<Free*>(static_cast<unsigned char*>(p) - header);
    block->next = free_blocks[k];
    free_blocks[k] = block;
}

void* calloc(std::size_t count, std::size_t size) {
    if (size && count > std::size_t(-1) / size) return nullptr;
    void* p = malloc(count * size);
    if (p) __builtin_memset(p, 0, count * size);
    return p;
}

void* realloc(void* p, std::size_t bytes) {
    if (!p) return malloc(bytes);
    const std::size_t room = (std::size_t{1} << class_of_block(p)) - header;
    if (bytes <= room) return p;
    void* moved = malloc(bytes);
    if (!moved) return nullptr;
    __builtin_memcpy(moved, p, room);
    free(p);
    return moved;
}

void* memcpy(void* to, const void* from, std::size_t n) {
    __builtin_memcpy(to, from, n);
    return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
    __builtin_memmove(to, from, n);
    return to;
}

void* memset(void* to, int byte, std::size_t n) {
    __builtin_memset(to, byte, n);
    return to;
}

// A byte at a time: a script of the largest size is read in milliseconds.
void* memchr(const void* in, int byte, std::size_t n) {
    for (auto* p = static_cast<const unsigned char*>(in); n--; ++p)
        if (*p == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(p);
    return nullptr;
}

} // extern "C"

// No exceptions: a request that memory cannot meet traps, as the page's
// memory running out would anyway.
void* operator new(std::size_t bytes) {
    if (void* p = malloc(bytes)) return p;
    __builtin_trap();
}

void operator delete(void* p) noexcept {
    free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    free(p);
}
