// The keypad allocates nothing: every scenario of the table and every input of
// the event fuzzer's corpus replays with the global allocator counting, and
// the count stays at zero. The replay host around the keypad writes into a
// fixed buffer, so that any allocation counted is the keypad's or its clock's.

#include "fuzz/events.h"
#include "session/replay_host.h"
#include "session/scenarios.h"
#include "session/script.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <ostream>
#include <streambuf>

namespace {

bool counting = false;
long allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// An output stream over a fixed buffer: it never allocates.
class FixedBuffer : public std::streambuf {
  public:
    FixedBuffer() { setp(data_, data_ + sizeof data_); }
    std::string_view text() const { return {pbase(), std::size_t(pptr() - pbase())}; }

  private:
    static char data_[1 << 22];
};
char FixedBuffer::data_[1 << 22];

// Replays `actions` with allocations counted; returns the output.
std::string replay_counted(const keypad::Variante& v, const std::vector<session::Action>& actions,
                           long& counted) {
    FixedBuffer buffer;
    std::ostream out(&buffer);
    session::ReplayHost host(v, out);
    session::ActionList list(actions);
    allocations = 0;
    counting = true;
    host.run(list);
    host.write_state();
    counting = false;
    counted = allocations;
    return std::string(buffer.text());
}

TEST(Allocation, NoneInAnyScenario) {
    for (const session::Scenario& s : session::scenarios()) {
        const keypad::Variante& v = session::variant(s.variant);
        long counted = 0;
        const std::string output = replay_counted(v, session::parse_script(s.script, v), counted);
        EXPECT_EQ(counted, 0) << s.name;
        EXPECT_NE(output.find("state nb_erreurs"), std::string::npos) << s.name;
    }
}

TEST(Allocation, NoneInTheEventFuzzerCorpus) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(EVENTS_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        for (const keypad::Variante* v : {&keypad::variante_1, &keypad::variante_2}) {
            long counted = 0;
            replay_counted(*v, fuzz::decode_events(bytes, *v), counted);
            EXPECT_EQ(counted, 0) << entry.path() << " variant " << v->numero;
        }
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << "no corpus in " << EVENTS_CORPUS;
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
