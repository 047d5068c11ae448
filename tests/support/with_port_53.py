#!/usr/bin/python3
"""Runs a suite that serves DNS on port 53 of a loopback address, the only port the shared
resolver reaches: as it is where this process may bind that port; else in a user and network
namespace of its own, where it is root and has only loopback (brought up here); else it exits
with the skip code, saying why neither could be had.

usage: with_port_53.py <program> [arguments...]
"""
import errno
import os
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_skip  # noqa: E402

# Outside the 127.53.1-254.1-254 the suites pick their servers from.
PROBE_ADDRESS = "127.53.0.1"
NAMESPACE = ["--user", "--map-root-user", "--net"]


def may_bind_port_53():
    """(True, "") where this process may bind port 53, else (False, why)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind((PROBE_ADDRESS, 53))
        except PermissionError as e:
            return False, "binding %s:53: %s" % (PROBE_ADDRESS, e.strerror)
        except OSError as e:
            if e.errno != errno.EADDRINUSE:  # in use means the right to bind is there
                raise
    return True, ""


def tool(name):
    # sbin is often off a normal user's PATH.
    for found in (shutil.which(name), "/usr/sbin/" + name, "/sbin/" + name):
        if found and os.access(found, os.X_OK):
            return found
    return None


def namespace_command():
    """(the prefix that runs a command in a fresh namespace with loopback up, "") or (None, why)."""
    unshare, ip = tool("unshare"), tool("ip")
    if not unshare or not ip:
        return None, "unshare(1) or ip(8) is missing (packages util-linux, iproute2)"
    prefix = [unshare] + NAMESPACE + ["/bin/sh", "-c", '"$0" link set lo up && shift && exec "$@"', ip, "--"]
    try:
        probe = subprocess.run(prefix + ["/bin/true"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired:
        return None, "a namespace probe did not end"
    if probe.returncode != 0:
        return None, "no user and network namespace: " + probe.stdout.decode(errors="replace").strip()
    return prefix, ""


def cases_of(command):
    """What the skip line names as skipped: the cases a GoogleTest filter picks, else the suite."""
    for argument in command[1:]:
        if argument.startswith("--gtest_filter=") and len(argument) > len("--gtest_filter="):
            return argument[len("--gtest_filter="):]
    return os.path.basename(command[0])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command = sys.argv[1:]
    allowed, why_not = may_bind_port_53()
    if allowed:
        os.execv(command[0], command)
    prefix, why_no_namespace = namespace_command()
    if prefix:
        print("port 53 refused here (%s): the suite runs in a user and network namespace of its own" % why_not,
              flush=True)
        os.execv(prefix[0], prefix + command)
    # The line passed_with_skips.py requires of a skipped entry: the case, then the reason.
    print("skipped %s: this host gives port 53 to this user neither directly (%s) nor in a namespace of its own "
          "(%s); run as root, with CAP_NET_BIND_SERVICE, with net.ipv4.ip_unprivileged_port_start at most 53, "
          "or where unprivileged user namespaces are allowed" % (cases_of(command), why_not, why_no_namespace),
          flush=True)
    sys.exit(host_skip.SKIP_CODE)


if __name__ == "__main__":
    main()
