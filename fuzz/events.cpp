/*
 * Turns a fuzzer's raw bytes into timed user actions for a keypad variant, the same bytes giving
 * the same actions. Each pair of bytes yields one action, or a whole code's presses and releases,
 * on one running time that never goes back. Actions point at the variant's keys, so the variant
 * must outlive them.
 */
#include "fuzz/events.h"

#include <array>
#include <string_view>
#include <utility>

namespace fuzz {

namespace {

using keypad::Variante;
using session::Action;
using session::Kind;

// Typed texts: relay characters, the release's "0", others and the empty field.
constexpr std::string_view typed_texts[16] = {"",  "0", "1",  "2",  "3",  "4", "5",  "V",
                                              "x", "8", "00", "10", "3 ", "é", "16", "55"};

// Key k of code `which`: the factory code's for 0, a mix of the keys but V otherwise.
const keypad::Touche& code_key(const Variante& v, int which, int k) {
    std::array<const keypad::Touche*, keypad::max_chiffres> factory;
    if (which == 0 && v.touches_du_code(v.code_usine, factory)) return *factory[k];
    // Also reached for 0 when the factory code can't be had. The modulo leaves out the last key;
    // code 2 at k = 1 gives 2 * 2 + 1 = 5 before it.
    return v.touches[(which * (k + 1) + k) % (v.touches.size() - 1)];
}

// Whole codes let an input of a few hundred bytes reach 127 wrong codes.
void enter_code(std::vector<Action>& actions, std::int64_t& ms, const Variante& v, int which) {
    for (int k = 0; k < v.N; ++k) {
        Action press;
        press.ms = ms;
        press.kind = Kind::press;
        press.key = &code_key(v, which, k);
        actions.push_back(press);
        // Held 1.2 s, then 0.1 s up: each key moves the caller's time on by 1.3 s, so the next
        // item's delay counts from the code's end.
        ms += 1200;
        Action release;
        release.ms = ms;
        release.kind = Kind::release;
        actions.push_back(release);
        ms += 100;
    }
}

} // namespace

std::vector<Action> decode_events(std::span<const std::uint8_t> data, const Variante& variante) {
    std::vector<Action> actions;
    std::int64_t ms = 0;
    // An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const int kind = data[i] & 0x0F, arg = data[i] >> 4, delay = data[i + 1];
        // 199 gives 1990 ms, 200 gives 1000 ms and 255 gives 56 s.
        ms += delay < 200 ? delay * 10 : (delay - 199) * 1000;
        if (kind == 14) {
            enter_code(actions, ms, variante, arg);
            continue;
        }
        Action action;
        action.ms = ms;
        if (kind <= 5) {
            action.kind = Kind::press;
            action.key = &variante.touches[arg % variante.touches.size()];
            action.button = kind == 4   ? keypad::Bouton::droit
                            : kind == 5 ? keypad::Bouton::milieu
                                        : keypad::Bouton::gauche;
        } else if (kind <= 8) {
            action.kind = Kind::release;
        } else if (kind == 9) {
            action.kind = Kind::type;
            // Four bits of arg just cover the table's 16 entries.
            action.text = typed_texts[arg];
        } else if (kind == 10) {
            action.kind = Kind::stop;
        } else if (kind == 11) {
            action.kind = Kind::sound_off;
        } else if (kind == 12) {
            action.kind = Kind::sound_on;
        } else {
            // Only the byte 0xFD quits, so that few inputs end early; kind 15 and the other 13s
            // are idle.
            action.kind = kind == 13 && arg == 15 ? Kind::quit : Kind::idle;
        }
        actions.push_back(std::move(action));
    }
    return actions;
}


} // namespace fuzz
