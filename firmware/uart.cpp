#include "firmware/uart.h"

#include "firmware/lm3s811.h"

namespace {

using namespace lm3s811;

// One producer (the interrupt) and one consumer (main): each index is written
// by one side only.
char ring[uart::ring_bytes];
volatile std::uint8_t head = 0; // written by the interrupt; the ring's size divides 256
volatile std::uint8_t tail = 0; // written by main
volatile bool paused = false;    // the interrupt masked itself: the ring was full

void put(char byte) {
    while (reg(UART_FR) & UART_FR_TXFF) {
    }
    reg(UART_DR) = static_cast<unsigned char>(byte);
}

} // namespace

extern "C" void uart0_handler() {
    // Only the timeout is cleared, and first: the receive interrupt follows the
    // FIFO's level by itself, and clearing it here would lose a byte that lands
    // between the last read and the clear.
    reg(UART_ICR) = UART_INT_RT;
    while (!(reg(UART_FR) & UART_FR_RXFE)) {
        if (std::uint8_t(head - tail) == uart::ring_bytes) {
            // Left in the FIFO: once it is full, the sender is held back.
            reg(UART_IM) = 0;
            paused = true;
            break;
        }
        ring[head % uart::ring_bytes] = static_cast<char>(reg(UART_DR));
        asm volatile("" ::: "memory"); // the byte is in the ring before main can see it
        head = head + 1;
    }
}

namespace uart {

void init() {
    reg(SYSCTL_RCGC1) |= 1u; // UART0's clock
    reg(UART_CTL) = 0;
    // 115200 baud from 50 MHz: 50e6 / (16 * 115200) = 27.127 -> 27 + 8/64.
    reg(UART_IBRD) = 27;
    reg(UART_FBRD) = 8;
    reg(UART_LCRH) = (3u << 5) | (1u << 4); // 8 bits, FIFOs on
    reg(UART_IM) = UART_INT_RX | UART_INT_RT;
    reg(UART_CTL) = (1u << 0) | (1u << 8) | (1u << 9); // UART, TX, RX
    reg(NVIC_ISER0) = 1u << UART0_IRQ;
}

// Takes bytes again once the ring has `room` free; peek asks for any room,
// since what it looks for may lie past the full ring.
static void resume(std::size_t room) {
    if (paused && std::uint8_t(head - tail) <= ring_bytes - room) {
        asm volatile("cpsid i" ::: "memory");
        paused = false;
        reg(UART_IM) = UART_INT_RX | UART_INT_RT;
        // The FIFO may hold bytes whose interrupt was cleared: run the handler anyway.
        reg(NVIC_ISPR0) = 1u << UART0_IRQ;
        asm volatile("cpsie i" ::: "memory");
    }
}

bool read(char& byte) {
    if (head == tail) return false;
    byte = ring[tail % ring_bytes];
    asm volatile("" ::: "memory"); // the byte is read before its place is given back
    tail = tail + 1;
    resume(ring_bytes / 2);
    return true;
}

bool waiting() {
    return head != tail;
}

std::size_t waiting_bytes() {
    return std::uint8_t(head - tail);
}

bool peek(std::size_t offset, char& byte) {
    if (offset >= waiting_bytes()) {
        resume(1);
        return false;
    }
    asm volatile("" ::: "memory"); // the byte is read after the count that shows it
    byte = ring[(tail + offset) % ring_bytes];
    return true;
}

void write(char byte) {
    put(byte);
}

void write(std::string_view text) {
    for (char c : text)
        put(c);
}

void write_fault(std::string_view why, std::uint32_t exception) {
    put('\n');
    for (char c : std::string_view("fault "))
        put(c);
    for (char c : why)
        put(c);
    put(' ');
    char digits[4];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + exception % 10);
        exception /= 10;
    } while (exception && n < 4);
    while (n)
        put(digits[--n]);
    put('\n');
}

} // namespace uart
