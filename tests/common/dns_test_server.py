#!/usr/bin/python3
"""Authoritative DNS server on loopback for resolver tests: NSD serving zones that
the test describes, optionally signed with a fresh key by ldns-signzone.

Usage: dns_test_server.py ADDRESS PORT   (PORT 0: pick a free one)
       dns_test_server.py --query ADDRESS PORT NAME TYPE

The first line of stdin is JSON: {"zones": [{"name": "signed.example",
"signed": true, "records": ["@ IN TXT \"...\"", ...],
"tamper": [["old text", "new text"], ...]}]}.  "tamper" edits the zone after
signing, so the signatures of the changed records no longer match.

Stdout: "ds <DS record>" for every signed zone, then "ready <port>".  The server
runs until stdin reaches end of file (the test closed it or died), then stops
NSD and removes its folder.

--query asks a server once over TCP and prints the data of each answer record of
TYPE (a number), in hexadecimal, one a line, in the order of the answer.
"""

import json
import os
import shutil
import signal
import struct
import socket
import subprocess
import sys
import tempfile
import time


def free_port(address):
    for _ in range(50):
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            tcp.bind((address, 0))
            port = tcp.getsockname()[1]
            udp.bind((address, port))
            return port
        except OSError:
            continue
        finally:
            tcp.close()
            udp.close()
    raise RuntimeError("no free port")


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, check=True, capture_output=True, text=True).stdout


def write_zone(folder, zone):
    name = zone["name"].rstrip(".")
    lines = [
        "$ORIGIN %s." % name,
        "$TTL 300",
        "@ IN SOA ns.%s. admin.%s. 1 3600 600 86400 300" % (name, name),
        "@ IN NS ns.%s." % name,
        "ns IN A 127.0.0.1",
    ]
    lines += zone.get("records", [])
    plain = os.path.join(folder, name + ".zone")
    with open(plain, "w") as f:
        f.write("\n".join(lines) + "\n")
    if not zone.get("signed"):
        return name + ".zone", None
    key = run(["ldns-keygen", "-a", "ECDSAP256SHA256", "-k", "-r", "/dev/urandom", name], folder).strip()
    with open(os.path.join(folder, key + ".ds")) as f:
        ds = " ".join(f.read().split())
    signed = name + ".signed"
    run(["ldns-signzone", "-o", name + ".", "-f", signed, name + ".zone", key], folder)
    if zone.get("tamper"):
        path = os.path.join(folder, signed)
        with open(path) as f:
            text = f.read()
        for old, new in zone["tamper"]:
            if old not in text:
                raise RuntimeError("tamper text not in zone: " + old)
            text = text.replace(old, new)
        with open(path, "w") as f:
            f.write(text)
    return signed, ds


def config(folder, address, port, zone_files):
    text = """server:
  ip-address: %s@%d
  do-ip6: no
  username: ""
  chroot: ""
  database: ""
  zonesdir: "%s"
  zonelistfile: "%s/zone.list"
  xfrdfile: "%s/xfrd.state"
  xfrdir: "%s"
  pidfile: "%s/nsd.pid"
  logfile: "%s/nsd.log"
  server-count: 1
  verbosity: 1
remote-control:
  control-enable: no
""" % ((address, port) + (folder,) * 6)
    for name, path in zone_files:
        text += "zone:\n  name: %s\n  zonefile: %s\n" % (name, path)
    with open(os.path.join(folder, "nsd.conf"), "w") as f:
        f.write(text)


def socket_inodes(table, port, state):
    """Inodes of the sockets in a /proc/net table on port, in the given state."""
    found = set()
    try:
        with open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == state:
                    found.add(fields[9])
    except OSError:
        pass
    return found


def group_holds(pgid, inodes):
    """True when a process of group pgid holds one of the socket inodes."""
    if not inodes:
        return False
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
            if int(stat[stat.rindex(")") + 1:].split()[2]) != pgid:
                continue
            for fd in os.listdir("/proc/%s/fd" % pid):
                link = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                if link.startswith("socket:[") and link[8:-1] in inodes:
                    return True
        except (OSError, ValueError, IndexError):
            continue
    return False


def serving(proc, port):
    """NSD itself holds the TCP listener and the UDP socket: a connect alone could reach
    a server of another suite that took the port first."""
    tcp = socket_inodes("/proc/net/tcp", port, "0A")
    udp = socket_inodes("/proc/net/udp", port, "07")
    return group_holds(proc.pid, tcp) and group_holds(proc.pid, udp)


def start(folder, address, port):
    log = open(os.path.join(folder, "nsd.out"), "w")
    nsd = shutil.which("nsd") or "/usr/sbin/nsd"  # sbin may be off PATH
    proc = subprocess.Popen([nsd, "-d", "-c", os.path.join(folder, "nsd.conf")],
                            stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.monotonic() + 60  # a loaded machine may take long to start it
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return None
        if serving(proc, port):
            return proc
        time.sleep(0.05)
    stop(proc)
    return None


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def read_name(msg, pos):
    while True:
        n = msg[pos]
        if n == 0:
            return pos + 1
        if n & 0xC0 == 0xC0:
            return pos + 2
        pos += 1 + n


def query(address, port, name, rtype):
    question = b"".join(bytes([len(label)]) + label.encode() for label in name.rstrip(".").split(".")) + b"\0"
    msg = struct.pack(">HHHHHH", 0x5441, 0, 1, 0, 0, 0) + question + struct.pack(">HH", rtype, 1)
    with socket.create_connection((address, port), timeout=5) as s:
        s.sendall(struct.pack(">H", len(msg)) + msg)
        data = b""
        while len(data) < 2 or len(data) < 2 + struct.unpack(">H", data[:2])[0]:
            chunk = s.recv(65535)
            if not chunk:
                break
            data += chunk
    reply = data[2:]
    _, _, qd, an, _, _ = struct.unpack(">HHHHHH", reply[:12])
    pos = 12
    for _ in range(qd):
        pos = read_name(reply, pos) + 4
    for _ in range(an):
        pos = read_name(reply, pos)
        t, _, _, length = struct.unpack(">HHIH", reply[pos:pos + 10])
        pos += 10
        if t == rtype:
            print(reply[pos:pos + length].hex())
        pos += length
    return 0


def main():
    if sys.argv[1] == "--query":
        return query(sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]))
    address, port = sys.argv[1], int(sys.argv[2])
    request = json.loads(sys.stdin.readline())
    folder = tempfile.mkdtemp(prefix="tavrel-dns-")
    proc = None
    try:
        zone_files = []
        for zone in request["zones"]:
            path, ds = write_zone(folder, zone)
            zone_files.append((zone["name"].rstrip("."), path))
            if ds:
                print("ds " + ds, flush=True)
        for _ in range(8 if port == 0 else 1):
            chosen = free_port(address) if port == 0 else port
            config(folder, address, chosen, zone_files)
            proc = start(folder, address, chosen)
            if proc:
                break
        if not proc:
            with open(os.path.join(folder, "nsd.out")) as f:
                sys.stderr.write(f.read())
            print("failed", flush=True)
            return 1
        print("ready %d" % chosen, flush=True)
        sys.stdin.read()
        return 0
    finally:
        if proc:
            stop(proc)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
