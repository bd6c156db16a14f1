#!/usr/bin/env python3
"""Writes the seed inputs of keypad_events_fuzzer, sessions in its two-byte
format, and of board_driver_fuzzer, the same sessions after a byte that says
how they reach a board (or board lines and program lines at random moments)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
# Keys are indexes into the variant's keys: variant 2 has 1 2 3 4 V, variant 1 has 1 2 3 4 5 V.
V2 = {"1": 0, "2": 1, "3": 2, "4": 3, "V": 4}
V1 = {"1": 0, "2": 1, "3": 2, "4": 3, "5": 4, "V": 5}
KINDS = {"left": 0, "right": 4, "middle": 5, "release": 6, "type": 9, "stop": 10,
         "sound off": 11, "sound on": 12, "code": 14, "idle": 15}


def delay_byte(ms):
    return ms // 10 if ms < 2000 else min(255, ms // 1000 + 199)


def action(delay_ms, kind, arg=0):
    return bytes([KINDS[kind] | arg << 4, delay_byte(delay_ms)])


def hold(keys, layout, button="left"):
    """Each key held 1.2 s, the next one 0.1 s after the release."""
    out = b""
    for key in keys:
        out += action(100, button, layout[key]) + action(1200, "release")
    return out


SEEDS = {
    "v2_factory_code": hold("31124", V2),
    "v1_factory_code": hold("4211", V1),
    "v2_wrong_code_then_press_in_lockout": hold("31123", V2) + hold("1", V2) + action(9000, "idle"),
    "v1_four_wrong_codes": hold("1111" * 4, V1) + action(30000, "idle") + hold("4211", V1),
    "v2_change_code_then_stop": hold("V" + "31124" + "12344" + "12344", V2)
    + action(500, "stop") + hold("31124", V2),
    "v2_sound_off_mid_code": hold("311", V2) + action(50, "sound off") + hold("24", V2)
    + action(50, "sound on") + hold("31124", V2, "right"),
    "v2_typed_text_and_stop": action(0, "type", 2) + action(100, "type", 8) + action(100, "stop")
    + hold("3", V2, "middle") + action(100, "type", 0),
    "both_factory_code_then_many_wrong_codes": action(0, "code", 0)
    + b"".join(action(100, "code", 1 + i % 15) for i in range(170)),
    "v2_quick_taps": b"".join(action(60, "left", k) + action(60, "release") for k in range(5)),
}

for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", "keypad_events", name), "wb") as f:
        f.write(data)


# board_driver: byte 0 with its low bit set: variant 1 (2), a serial line (4),
# a script (8), the link's delay in ms (high four bits); then a session.
def linked(variant, serial, script, delay):
    return bytes([1 | (2 if variant == 1 else 0) | (4 if serial else 0) | (8 if script else 0) | delay << 4])


DRIVER_SEEDS = {
    "live_v2_factory_code_over_qemu": linked(2, False, False, 1) + SEEDS["v2_factory_code"],
    "live_v2_quick_taps_over_a_serial_line": linked(2, True, False, 5) + SEEDS["v2_quick_taps"] * 4,
    "script_v1_four_wrong_codes_over_a_serial_line": linked(1, True, True, 3) + SEEDS["v1_four_wrong_codes"],
    "live_v2_change_code_over_qemu": linked(2, False, False, 15) + SEEDS["v2_change_code_then_stop"],
    # Byte 0 even: [what][delay][argument] triples against a driver alone.
    "any_bytes_live_serial": bytes([2 | 8, 0, 0, 0, 2, 5, 0, 0, 100, 1, 2, 1, 9, 1, 3, 4, 9, 0]),
    "any_bytes_script": bytes([0, 0, 0, 0, 3, 1, 5, 3, 1, 9, 4, 1, 0, 0, 0, 9, 200, 0]),
}

os.makedirs(os.path.join(HERE, "corpus", "board_driver"), exist_ok=True)
for name, data in DRIVER_SEEDS.items():
    with open(os.path.join(HERE, "corpus", "board_driver", name), "wb") as f:
        f.write(data)
