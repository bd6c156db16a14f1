#!/usr/bin/python3
"""A board on a serial port that only introduces itself, for keypad-board's
tests: a pseudo-terminal whose path it prints, then, when the program on its
other end asks for a reset, the line given; then it waits for the program to go.

    fake_board.py "ready variant 9"
"""
import os
import pty
import sys
import tty

master, slave = pty.openpty()
tty.setraw(slave)  # no echo of what the program sends
print(os.ttyname(slave), flush=True)
heard = b""
while b"reset\n" not in heard:
    chunk = os.read(master, 256)
    if not chunk:
        sys.exit(1)
    heard += chunk
os.write(master, sys.argv[1].encode() + b"\n")
try:
    while os.read(master, 256):
        pass
except OSError:  # the program closed its end
    pass
