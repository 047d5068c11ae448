#!/usr/bin/python3
"""Password-key vectors for the wallet file tests, from the independent CryptoNight
model in tests/data/slow_hash/cn_reference.py. Final hashes: BLAKE-256 from npm
blake-hash (node, TAVREL_NODE_MODULES) and Skein-512-256 from python3-botan; passwords
whose states pick another final hash are passed over.
Usage: TAVREL_NODE_MODULES=... /usr/bin/python3 make_password_key_vectors.py > password_keys.txt
Line format: <password hex or "-"> <key after 1 round> <key after 2 rounds> <slow hash of (1-round key || 'k')>"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'slow_hash'))
import cn_reference  # noqa: E402
import botan2  # noqa: E402


def blake256(data):
    env = dict(os.environ, NODE_PATH=os.environ.get('TAVREL_NODE_MODULES', ''))
    out = subprocess.run(['node', '-e', "const b=require('blake-hash');"
                          "process.stdout.write(b('blake256').update(Buffer.from(process.argv[1],'hex')).digest('hex'))",
                          data.hex()], env=env, check=True, capture_output=True, text=True)
    return bytes.fromhex(out.stdout)


def slow_hash(data):
    state = cn_reference.cn_state(data, 0)
    selector = state[0] & 3
    if selector == 0:
        return blake256(state)
    if selector == 3:
        h = botan2.HashFunction('Skein-512(256)')
        h.update(state)
        return h.final()
    return None


def main():
    wanted = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    found = 0
    i = 0
    while found < wanted:
        password = ('wallet-pass-%d' % i).encode()
        i += 1
        k1 = slow_hash(password)
        if k1 is None:
            continue
        k2 = slow_hash(k1)
        if k2 is None:
            continue
        memory = slow_hash(k1 + b'k')
        if memory is None:
            continue
        print(password.hex(), k1.hex(), k2.hex(), memory.hex(), flush=True)
        found += 1


if __name__ == '__main__':
    main()
