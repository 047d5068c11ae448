#!/usr/bin/python3
"""The help texts of tavrel-wallet-cli against the committed record of them: "help", "help all",
"help <command>" for every command and subcommand, and apropos of a few words, each compared
byte for byte (colours included, line ends as \\n) in one console under a pseudo-terminal.

usage: help_texts_test.py <binary> <expected file> [--write <command name list>]

The expected file is a run of sections, each a line ">>> <console line>" followed by what the
line prints. --write makes it from the names in the list (one a line), with the same program.
"""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import console as wallet_console  # noqa: E402
from framework.wallet_process import shared_wallet  # noqa: E402

BINARY = None
EXPECTED = None
WALLET = shared_wallet()
MARK = ">>> "
# Beside the commands' own entries: the overview, the list, the refusals, and searches.
FIXED_LINES = ["help", "help all", "help no_such_command", "help mms no_such_subcommand", "apropos",
               "apropos no_such_keyword_anywhere", "apropos ring", "apropos multisig", "apropos key image",
               "apropos TVRL", "apropos mms"]


def read_sections(path):
    """[(console line, expected output)] in file order."""
    sections = []
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    if not text.startswith(MARK):
        raise RuntimeError("expected file does not start with a section: " + path)
    for chunk in text[len(MARK):].split("\n" + MARK):
        head, _, body = chunk.partition("\n")
        sections.append((head, body))
    return sections


def write_sections(path, sections):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(MARK + line + "\n" + out for line, out in sections))


class console:
    """The program on the shared wallet, at its first prompt."""

    def __init__(self, folder):
        self.child = wallet_console.console(BINARY, WALLET.args(BINARY), cwd=folder, log=os.path.join(folder, "w.log"),
                                            echo=False, show_wait=60)
        self.child.prompt()

    def run(self, line):
        return self.child.command(line).replace("\r\n", "\n")

    def close(self):
        if self.child.isalive():
            self.child.exit()
        self.child.close()


class help_texts(unittest.TestCase):
    def test_every_text_as_recorded(self):
        sections = read_sections(EXPECTED)
        lines = [line for line, _ in sections]
        # The record holds every fixed line and at least the 113 commands' own entries.
        for line in FIXED_LINES:
            self.assertIn(line, lines)
        self.assertGreaterEqual(len(lines), len(FIXED_LINES) + 113)
        self.assertEqual(len(set(lines)), len(lines))
        with tempfile.TemporaryDirectory() as folder:
            c = console(folder)
            try:
                compared = 0
                for line, expected in sections:
                    with self.subTest(line=line):
                        self.assertEqual(c.run(line), expected)
                        compared += 1
            finally:
                c.close()
        self.assertEqual(compared, len(sections))


def write(names_file):
    with open(names_file) as f:
        names = [n.strip() for n in f if n.strip()]
    with tempfile.TemporaryDirectory() as folder:
        c = console(folder)
        try:
            sections = [(line, c.run(line)) for line in FIXED_LINES + ["help " + n for n in names]]
        finally:
            c.close()
    write_sections(EXPECTED, sections)


def main():
    global BINARY, EXPECTED
    BINARY, EXPECTED = sys.argv[1], sys.argv[2]
    try:
        if len(sys.argv) == 5 and sys.argv[3] == "--write":
            write(sys.argv[4])
            return
        unittest.main(argv=[sys.argv[0], "-v"])
    finally:
        WALLET.cleanup()


if __name__ == "__main__":
    main()
