// A ring of N items between one producer and one consumer that may run at the
// same time: an interrupt handler and the main loop, or two threads. Each side
// writes only its own index; the item is stored before its index is released,
// and read after the other index is acquired. Heap-free, no lock, no wait.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace session {

template <class T, std::size_t N> class SpscRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "a power of two, so that the indexes may wrap");

  public:
    static constexpr std::size_t capacity = N;

    // Producer: false, with nothing stored, when the ring is full.
    bool push(const T& item) {
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == N) return false;
        items_[head % N] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer: false when the ring is empty.
    bool pop(T& item) {
        const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return false;
        item = items_[tail % N];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Either side; exact on the caller's own side, a moment old on the other's.
    std::size_t size() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }
    bool empty() const { return size() == 0; }

  private:
    std::array<T, N> items_{};
    std::atomic<std::uint32_t> head_{0}; // written by the producer only
    std::atomic<std::uint32_t> tail_{0}; // written by the consumer only
};

} // namespace session
