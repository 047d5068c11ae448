#!/usr/bin/python3
"""Drives the password prompt through a real pseudo-terminal."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from framework import console  # noqa: E402

HELPER = sys.argv[1]
# Ceilings that only end a hang: each wait returns as soon as its text or the echo change
# comes, so a loaded machine cannot break them.
TIMEOUT = 120


def hexof(s):
    return s.encode().hex()


def spawn(*args):
    return console.console(HELPER, args, env=dict(os.environ), encoding=None, echo=True, show_wait=TIMEOUT,
                           end_wait=TIMEOUT, what="the prompt helper")


def expect_result(child, text):
    child.expect(rb"(RESULT \d+ \[[0-9a-f]*\]|ABORTED) PROMPTING (\d)")
    got = child.match.group(1).decode()
    want = "ABORTED" if text is None else "RESULT %d [%s]" % (len(text.encode()), hexof(text))
    assert got == want, (got, want)
    assert child.match.group(2) == b"0", "prompting flag still set"
    return child.before


def hidden_entry_with_backspace():
    c = spawn("0", "Password", "1")
    c.expect_exact(b"Password: ")
    # Echo is off while the prompt waits for bytes.
    assert c.child.waitnoecho(timeout=TIMEOUT), "echo still on while reading"
    c.send(b"abc\x7fd\r")
    before = expect_result(c, "abd")
    # Only the newline is written: no typed byte, no erase sequence.
    assert before == b"\r\n", before
    c.finish()


def echo_restored_after_the_prompt():
    c = spawn("0", "Password", "1", "next")
    c.expect_exact(b"Password: ")
    assert c.child.waitnoecho(timeout=TIMEOUT)
    c.send(b"pw\r")
    expect_result(c, "pw")
    c.send(b"visible\r")
    c.expect_exact(b"NEXT [visible]")
    assert b"visible" in c.before, c.before  # echoed by the terminal again
    c.finish()


def mismatch_asks_again():
    c = spawn("1", "Wallet password", "1")
    c.expect_exact(b"Wallet password: ")
    c.send(b"one\r")
    c.expect_exact(b"Confirm password: ")
    c.send(b"two\r")
    c.expect_exact(b"Passwords do not match! Please try again.\r\nWallet password: ")
    c.send(b"same\r")
    c.expect_exact(b"Confirm password: ")
    c.send(b"same\r")
    expect_result(c, "same")
    c.finish()


def ctrl_d_aborts(at_confirmation):
    c = spawn("1", "Password", "1")
    c.expect_exact(b"Password: ")
    if at_confirmation:
        c.send(b"x\r")
        c.expect_exact(b"Confirm password: ")
    c.send(b"\x04")
    expect_result(c, None)
    c.finish()


def visible_backspace_erases():
    c = spawn("0", "Seed", "0")
    c.expect_exact(b"Seed: ")
    c.send(b"\x7f")
    c.expect_exact(b"\b\b  \b\b")
    c.send(b"k\x7f")
    c.expect_exact(b"\b\b\b   \b\b\b")
    c.send(b"ok\r")
    expect_result(c, "ok")
    c.finish()


def cut_at_1024_bytes():
    c = spawn("0", "-", "1", "next")
    assert c.child.waitnoecho(timeout=TIMEOUT)
    c.send(b"a" * 1024)
    before = expect_result(c, "a" * 1024)
    assert before == b"", before  # no message, no newline
    c.send(b"\r")
    c.expect_exact(b"NEXT []")
    c.finish()


def from_a_pipe():
    r = subprocess.run([HELPER, "1", "Password", "1", "next"], input=b"line one\nrest\n",
                       stdout=subprocess.PIPE, timeout=TIMEOUT)
    assert r.stdout == ("RESULT 8 [%s] PROMPTING 0\nNEXT [rest]\n" % hexof("line one")).encode(), r.stdout
    r = subprocess.run([HELPER, "0", "Password", "1"], input=b"", stdout=subprocess.PIPE, timeout=TIMEOUT)
    assert r.stdout == b"RESULT 0 [] PROMPTING 0\n", r.stdout
    long_line = b"b" * 1030 + b"\n"
    r = subprocess.run([HELPER, "0", "Password", "1", "next"], input=long_line, stdout=subprocess.PIPE,
                       timeout=TIMEOUT)
    assert r.stdout == ("RESULT 1024 [%s] PROMPTING 0\nNEXT [bbbbbb]\n" % ("62" * 1024)).encode(), r.stdout


TESTS = [
    hidden_entry_with_backspace,
    echo_restored_after_the_prompt,
    mismatch_asks_again,
    lambda: ctrl_d_aborts(False),
    lambda: ctrl_d_aborts(True),
    visible_backspace_erases,
    cut_at_1024_bytes,
    from_a_pipe,
]

failed = 0
for i, t in enumerate(TESTS):
    try:
        t()
        print("ok   %d %s" % (i, getattr(t, "__name__", "")))
    except Exception as e:  # report every case, then fail
        failed += 1
        print("FAIL %d %s: %r" % (i, getattr(t, "__name__", ""), e))
sys.exit(1 if failed else 0)
