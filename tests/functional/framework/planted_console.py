#!/usr/bin/python3
"""A stand-in for the wallet's console in the framework's own test. By default it prints
"[wallet planted]: " and answers each line with it again ("exit" ends it with status 0);
SIGTERM ends it with status 0.
  --ignore-sigterm  goes on after SIGTERM (noted in --signals FILE)
  --never-prompt    prints a start-up line, then waits without a prompt
  --exit-early      prints an error line and exits with status 4 before any prompt
  --repeat-prompt   answers every line with a notice line and a new prompt, forever"""
import argparse
import signal
import sys
import time

PROMPT = "[wallet planted]: "


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ignore-sigterm", action="store_true")
    p.add_argument("--never-prompt", action="store_true")
    p.add_argument("--exit-early", action="store_true")
    p.add_argument("--repeat-prompt", action="store_true")
    p.add_argument("--signals")
    a = p.parse_args()

    def on_term(signum, frame):
        if a.signals:
            with open(a.signals, "a") as f:
                f.write("TERM\n")
        if not a.ignore_sigterm:
            sys.exit(0)

    signal.signal(signal.SIGTERM, on_term)
    out = sys.stdout
    if a.exit_early:
        out.write("Error: the planted wallet gives up\n")
        out.flush()
        sys.exit(4)
    out.write("Opening the planted wallet...\n")
    out.flush()
    if a.never_prompt:
        while True:
            time.sleep(60)
    out.write(PROMPT)
    out.flush()
    while True:
        line = sys.stdin.readline()
        if not line:
            sys.exit(0)
        if line.strip() == "exit" and not a.repeat_prompt:
            sys.exit(0)
        while a.repeat_prompt:
            out.write("Height 2, notice\n" + PROMPT)
            out.flush()
            time.sleep(0.05)
        out.write("planted: %s\n%s" % (line.strip(), PROMPT))
        out.flush()


if __name__ == "__main__":
    main()
