#!/usr/bin/python3
"""Independent model of the multisig key primitives, on Python integers and
Cryptodome's Keccak-256 (all values little-endian hex).

  blind KEY                  prints Keccak-256(KEY || "Multisig" || 24 zero bytes) mod l
  image SHARE P              prints SHARE * Hp(P)
  lr K P                     prints (K mod l) * G, then K * Hp(P)
  composite V R I B MAJOR MINOR SHARE...
                             view secret V, transaction key R, output index I, group spend
                             public key B, receiving subaddress, every distinct share of the
                             group: prints the output key P, then (x + shares) * Hp(P)

Key-exchange messages and groups:

  kex_make ROUND SIGNING_SECRET PRIVKEY KEY...
                             a signed message text ("MultisigxV2R1" with PRIVKEY in round 1,
                             "MultisigxV2Rn" with the KEYs later; PRIVKEY is then "-")
  kex_read TEXT              "round R", "signer S", "privkey P", one "key K" per carried key,
                             or "refused WHY" when the text is not a valid message
  group M SPEND VIEW [SPEND VIEW]...
                             an M-of-N group from each wallet's spend and view secret keys:
                             prints the common private key, the common public key and the
                             multisig public key, then per wallet (in the order given) its
                             final shares (times their coefficients), sorted, comma-separated

Multisig info export files:

  info CIPHER_KEY VIEW_PUBLIC FILE_HEX
                             checks the magic "Pellar multisig export" + 0x01 and the
                             envelope's signature under the view public key, deciphers it
                             (ChaCha20, 8-byte IV) and prints "spend S", "view V",
                             "signer K", then per record "record SIGNER PAIRS IMAGES" followed
                             by "L x", "R x" per pair and "image x" per partial image;
                             "refused WHY" otherwise
"""
import itertools
import os
import struct
import sys

from Cryptodome.Hash import keccak

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "crypto", "tools"))
import ed25519_model as ed  # noqa: E402

# Keccak, base58 by block, nacl's group operations and the plain (c, r) signature.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wallet"))
import proof_model as pm  # noqa: E402

MAGIC_1 = b"MultisigxV2R1"
MAGIC_N = b"MultisigxV2Rn"
IDENTITY = b"\x01" + bytes(31)
AGG_DOMAIN = b"Multisig_key_agg" + bytes(16)


def k256(data):
    return keccak.new(digest_bits=256, data=data).digest()


def scalar(h):
    return int.from_bytes(bytes.fromhex(h), "little")


def hs(data):
    return int.from_bytes(k256(data), "little") % ed.l


def hp(P_bytes):
    Q, _ = ed.hash_map(k256(P_bytes))
    return ed.mul(8, Q)


def blind(key_hex):
    data = bytes.fromhex(key_hex) + b"Multisig" + bytes(24)
    assert len(data) == 64
    print((hs(data)).to_bytes(32, "little").hex())


def image(share_hex, p_hex):
    print(ed.encode(ed.mul(scalar(share_hex), hp(bytes.fromhex(p_hex)))).hex())


def lr(k_hex, p_hex):
    k = scalar(k_hex)
    print(ed.encode(ed.mul(k % ed.l, ed.G)).hex())
    print(ed.encode(ed.mul(k, hp(bytes.fromhex(p_hex)))).hex())


def composite_image(v_hex, r_hex, i, b_hex, major, minor, shares):
    """(output key P, full key image) of output i of a transaction with key R to the group."""
    v = scalar(v_hex)
    R = ed.decode(bytes.fromhex(r_hex))
    B = ed.decode(bytes.fromhex(b_hex))
    i, major, minor = int(i), int(major), int(minor)
    derivation = ed.encode(ed.mul(8 * v, R))
    s = hs(derivation + ed.varint(i))
    m = 0
    if major != 0 or minor != 0:
        m = hs(b"SubAddr\x00" + bytes.fromhex(v_hex) + struct.pack("<II", major, minor))
    D = ed.add(B, ed.mul(m, ed.G))
    P = ed.encode(ed.add(ed.mul(s, ed.G), D))
    x = (s + m + sum(scalar(h) for h in shares)) % ed.l
    return P, ed.encode(ed.mul(x, hp(P)))


def composite(v_hex, r_hex, i, b_hex, major, minor, *shares):
    P, image = composite_image(v_hex, r_hex, i, b_hex, major, minor, shares)
    print(P.hex())
    print(image.hex())


# ---- key-exchange messages


def kex_hash(rnd, signer, privkey, keys):
    magic = MAGIC_1 if rnd == 1 else MAGIC_N
    body = privkey if rnd == 1 else b"".join(keys)
    return pm.keccak256(magic + struct.pack("<I", rnd) + signer + body)


def kex_make(rnd, sign_hex, priv_hex, *key_hexes):
    rnd = int(rnd)
    sec = bytes.fromhex(sign_hex)
    signer = pm.base(sec)
    keys = [bytes.fromhex(k) for k in key_hexes]
    privkey = bytes.fromhex(priv_hex) if rnd == 1 else bytes(32)
    sig = pm.generate_signature(kex_hash(rnd, signer, privkey, keys), signer, sec)
    if rnd == 1:
        print((MAGIC_1 + pm.b58_encode(privkey + signer + sig).encode()).decode())
    else:
        payload = pm.varint(rnd) + pm.varint(len(keys)) + b"".join(keys) + signer + sig
        print((MAGIC_N + pm.b58_encode(payload).encode()).decode())


def read_varint(data, at, bits):
    value, shift = 0, 0
    while True:
        if at >= len(data) or shift >= bits:
            raise pm.Refused("varint")
        b = data[at]
        at += 1
        if b == 0 and shift:
            raise pm.Refused("varint zero byte")
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            break
    if value >= 1 << bits:
        raise pm.Refused("varint width")
    return value, at


def in_subgroup(key):
    P = ed.decode(key)
    return P is not None and ed.mul(ed.l, P) == ed.IDENTITY


def kex_parse(text):
    raw = text.encode()
    if len(raw) < 13:
        raise pm.Refused("small")
    if raw.startswith(b"MultisigV1") or raw.startswith(b"MultisigxV1"):
        raise pm.Refused("v1")
    payload = pm.b58_decode(text[13:])
    if raw[:13] == MAGIC_1:
        if len(payload) != 128:
            raise pm.Refused("size")
        rnd, privkey, signer, sig, keys = 1, payload[:32], payload[32:64], payload[64:], []
    elif raw[:13] == MAGIC_N:
        rnd, at = read_varint(payload, 0, 32)
        count, at = read_varint(payload, at, 64)
        if count * 32 + 96 != len(payload) - at:
            raise pm.Refused("size")
        keys = [payload[at + 32 * i:at + 32 * i + 32] for i in range(count)]
        at += 32 * count
        signer, sig, privkey = payload[at:at + 32], payload[at + 32:], bytes(32)
        if rnd <= 1:
            raise pm.Refused("round")
    else:
        raise pm.Refused("magic")
    for k in keys + [signer]:
        if k in (bytes(32), IDENTITY) or not in_subgroup(k):
            raise pm.Refused("key")
    if not pm.check_signature(kex_hash(rnd, signer, privkey, keys), signer, sig):
        raise pm.Refused("signature")
    return rnd, signer, privkey, keys


def kex_read(text):
    try:
        rnd, signer, privkey, keys = kex_parse(text)
    except pm.Refused as why:
        print("refused", why)
        return
    print("round", rnd)
    print("signer", signer.hex())
    print("privkey", privkey.hex())
    for k in keys:
        print("key", k.hex())


# ---- a whole group, from the keys the wallets start with


def blinded(key):
    return pm.sc(hs(key + b"Multisig" + bytes(24)))


def coefficient(sorted_keys, key):
    return pm.hs(key + b"".join(sorted_keys) + AGG_DOMAIN)


def group(threshold, *secrets):
    m = int(threshold)
    spends = [bytes.fromhex(h) for h in secrets[0::2]]
    views = [bytes.fromhex(h) for h in secrets[1::2]]
    n = len(spends)
    base = [blinded(k) for k in spends]
    common = pm.hs(b"".join(sorted(blinded(v) for v in views)))
    # Subgroup keys: a set S of signers stands for 8^(|S|-1) * prod(b_i) * G; the shares are
    # the blinded keys of the sets of N - M + 1 signers, each held by the set's members.
    size = n - m + 1
    shares = {}
    for members in itertools.combinations(range(n), size):
        if size == 1:
            shares[members] = base[members[0]]
            continue
        point = pm.base(base[members[0]])
        for i in members[1:]:
            point = pm.smul_raw(pm.sc(8 * pm.num(base[i])), point)
        shares[members] = blinded(point)
    publics = {S: pm.base(k) for S, k in shares.items()}
    ordered = sorted(publics.values())
    aggregate = IDENTITY
    weighted = {}
    for S, P in publics.items():
        a = coefficient(ordered, P)
        aggregate = pm.padd(aggregate, pm.smul_raw(a, P))
        weighted[S] = pm.sc(pm.num(a) * pm.num(shares[S]))
    print(common.hex())
    print(pm.base(common).hex())
    print(aggregate.hex())
    for i in range(n):
        print(",".join(sorted(w.hex() for S, w in weighted.items() if i in S)))


# ---- multisig info export files

INFO_MAGIC = b"Pellar multisig export\x01"


def info(key_hex, view_pub_hex, file_hex):
    from Cryptodome.Cipher import ChaCha20

    data = bytes.fromhex(file_hex)
    if data[: len(INFO_MAGIC)] != INFO_MAGIC:
        print("refused magic")
        return
    env = data[len(INFO_MAGIC):]
    if len(env) < 72:
        print("refused size")
        return
    iv, ciphertext, sig = env[:8], env[8:-64], env[-64:]
    if not pm.check_signature(pm.keccak256(iv + ciphertext), bytes.fromhex(view_pub_hex), sig):
        print("refused signature")
        return
    plain = ChaCha20.new(key=bytes.fromhex(key_hex), nonce=iv).encrypt(ciphertext)
    if len(plain) < 96:
        print("refused header")
        return
    print("spend " + plain[0:32].hex())
    print("view " + plain[32:64].hex())
    print("signer " + plain[64:96].hex())
    at = 96
    count, at = read_varint(plain, at, 64)
    for _ in range(count):
        signer = plain[at:at + 32]
        at += 32
        pairs, at = read_varint(plain, at, 64)
        lr = []
        for _ in range(pairs):
            lr.append((plain[at:at + 32], plain[at + 32:at + 64]))
            at += 64
        images, at = read_varint(plain, at, 64)
        ims = []
        for _ in range(images):
            ims.append(plain[at:at + 32])
            at += 32
        if at > len(plain):
            print("refused records")
            return
        print("record %s %d %d" % (signer.hex(), pairs, images))
        for L, R in lr:
            print("L " + L.hex())
            print("R " + R.hex())
        for im in ims:
            print("image " + im.hex())
    if at != len(plain):
        print("refused trailing")


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"blind": blind, "image": image, "lr": lr, "composite": composite, "kex_make": kex_make, "kex_read": kex_read,
     "group": group, "info": info}[command](*args)
