#!/usr/bin/python3
"""Light-wallet server fixture: an account, its outputs with encrypted masks and
commitments, candidate key images (some the account's own), ring candidates and
spent-output examples, with the values a client must derive from them.

Made with:
    /usr/bin/python3 tests/data/rpc/make_light_wallet_fixture.py > tests/data/rpc/light_wallet_fixture.json

Every value comes from a Keccak stream over a fixed seed, so a rerun gives the
same file byte for byte."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../src/crypto/tools"))
from Cryptodome.Hash import keccak  # noqa: E402
import ed25519_model as ed  # noqa: E402

L = ed.l


def keccak256(data):
    return keccak.new(digest_bits=256, data=data).digest()


class stream:
    def __init__(self, seed):
        self.seed = seed
        self.n = 0

    def bytes32(self):
        self.n += 1
        return keccak256(self.seed + self.n.to_bytes(8, "little"))

    def scalar(self):
        return int.from_bytes(self.bytes32(), "little") % L

    def below(self, limit):
        return int.from_bytes(self.bytes32(), "little") % limit


def sc(v):
    return (v % L).to_bytes(32, "little")


def hs(data):
    return int.from_bytes(keccak256(data), "little") % L


def pub(x):
    return ed.encode(ed.mul(x, ed.G))


def derivation(view_secret, R):
    return ed.encode(ed.mul(8 * view_secret, ed.decode(R)))


def derivation_scalar(D, i):
    return hs(D + ed.varint(i))


def hash_to_point(P):
    Q, _ = ed.hash_map(keccak256(P))
    return ed.mul(8, Q)


H = ed.decode(bytes.fromhex("8b655970153799af2aeadc9ff1add0ea6c7251d54154cfa92c173a0dd39c1f94"))
assert ed.encode(ed.mul(8, ed.decode(keccak256(ed.encode(ed.G))))) == ed.encode(H)


def commit(amount, mask):
    return ed.encode(ed.add(ed.mul(mask, ed.G), ed.mul(amount, H)))


rng = stream(b"tavrel light-wallet fixture 1")
spend_secret = rng.scalar()
view_secret = rng.scalar()
B = pub(spend_secret)
A = pub(view_secret)

# A second account: its key images are the foreign candidates.
other_spend = rng.scalar()
other_view = rng.scalar()


def one_time(view, spend, R, i):
    D = derivation(view, R)
    s = derivation_scalar(D, i)
    P = ed.encode(ed.add(ed.mul(s, ed.G), ed.decode(pub(spend))))
    x = (s + spend) % L
    image = ed.encode(ed.mul(x, hash_to_point(P)))
    return D, s, P, image


# Transactions of the account. kind: rct, coinbase (rct text present, mask 1 trusted),
# plain (no rct text).
plans = [
    # (kind, amount, index, spent, candidates: list of "own" / "foreign")
    ("rct", 1500000000, 0, False, []),
    ("rct", 2500000000, 1, True, ["foreign", "own", "foreign"]),
    ("rct", 700000, 3, False, ["foreign", "foreign"]),
    ("coinbase", 17000000000, 0, False, []),
    ("plain", 90000000, 2, True, ["own"]),
    ("rct", 123456789, 5, False, ["foreign"]),
]

outputs = []
expected = []
txs = []
for n, (kind, amount, index, spent, cands) in enumerate(plans):
    r = rng.scalar()
    R = pub(r)
    D, s, P, image = one_time(view_secret, spend_secret, R, index)
    tx_hash = rng.bytes32()
    global_index = 1000 + 37 * n
    mask = rng.scalar() if kind == "rct" else 1
    C = commit(amount, mask)
    h = hs(sc(s))
    encrypted = (mask + h) % L
    rct_text = ""
    if kind in ("rct", "coinbase"):
        rct_text = C.hex() + sc(encrypted).hex()
    if kind == "coinbase":
        # A coinbase output's mask is 1; the text still carries its commitment.
        rct_text = commit(amount, 1).hex() + sc(rng.scalar()).hex()
    images = []
    for c in cands:
        if c == "own":
            images.append(image.hex())
        else:
            fr = pub(rng.scalar())
            images.append(one_time(other_view, other_spend, fr, rng.below(4))[3].hex())
    outputs.append({
        "amount": amount,
        "public_key": P.hex(),
        "index": index,
        "global_index": global_index,
        "rct": rct_text,
        "tx_hash": tx_hash.hex(),
        "tx_pub_key": R.hex(),
        "tx_prefix_hash": rng.bytes32().hex(),
        "spend_key_images": images,
        "timestamp": 1700000000 + n,
        "height": 500 + n,
    })
    expected.append({
        "public_key": P.hex(),
        "key_image": image.hex(),
        "spent": spent,
        "mask": sc(mask if kind == "rct" else 1).hex(),
        "commitment": commit(amount, mask if kind == "rct" else 1).hex(),
        "rct": kind != "plain",
        "coinbase": kind == "coinbase",
        "amount": amount,
        "global_index": global_index,
        "index": index,
        "tx_hash": tx_hash.hex(),
        "tx_pub_key": R.hex(),
    })
    txs.append({
        "id": n + 1,
        "hash": tx_hash.hex(),
        "timestamp": 1700000000 + n,
        "total_received": amount,
        "total_sent": 0,
        "unlock_time": 10 + n if kind != "coinbase" else 560,
        "height": 500 + n,
        "spent_outputs": [],
        "payment_id": "00" * 32,
        "coinbase": kind == "coinbase",
        "mempool": False,
        "mixin": 10,
    })

# Ring candidates: 30 RingCT outputs of other people, plus traps.
ring_outs = []
for k in range(30):
    key = pub(rng.scalar())
    ring_outs.append({
        "public_key": key.hex(),
        "global_index": 5000 + 11 * k,
        "rct": commit(rng.below(10**12), rng.scalar()).hex() + sc(rng.scalar()).hex(),
    })
rct_real = expected[0]
traps = [
    # the real output's own global index
    {"public_key": pub(rng.scalar()).hex(), "global_index": rct_real["global_index"],
     "rct": ring_outs[0]["rct"]},
    # a second copy of a candidate
    dict(ring_outs[1]),
    # an empty rct in a RingCT ring
    {"public_key": pub(rng.scalar()).hex(), "global_index": 9999, "rct": ""},
]
plain_real = expected[4]
plain_outs = []
for k in range(17):
    plain_outs.append({
        "public_key": pub(rng.scalar()).hex(),
        "global_index": 200 + 3 * k,
        "rct": "",
    })

# Spent-output examples for the history: one the account's own, three foreign.
own_spent = {"tx_pub_key": expected[1]["tx_pub_key"], "out_index": expected[1]["index"],
             "key_image": expected[1]["key_image"]}
foreign_spent = []
for k in range(3):
    fr = pub(rng.scalar())
    idx = rng.below(4)
    foreign_spent.append({"tx_pub_key": fr.hex(), "out_index": idx,
                          "key_image": one_time(other_view, other_spend, fr, idx)[3].hex()})

fixture = {
    "account": {
        "spend_secret": sc(spend_secret).hex(),
        "view_secret": sc(view_secret).hex(),
        "spend_public": B.hex(),
        "view_public": A.hex(),
    },
    "unspent_outs": {"amount": sum(p[1] for p in plans), "per_kb_fee": 180000, "status": "success",
                     "reason": "", "outputs": outputs},
    "address_txs": {"total_received": sum(p[1] for p in plans), "total_received_unlocked": 0,
                    "scanned_height": 505, "blockchain_height": 510, "scanned_block_height": 505,
                    "status": "success", "transactions": txs},
    "ring_candidates": {"rct": ring_outs, "traps": traps, "plain_amount": plain_real["amount"],
                        "plain": plain_outs},
    "spent_examples": {"own": own_spent, "foreign": foreign_spent},
    "expected_outputs": expected,
}
json.dump(fixture, sys.stdout, indent=1, sort_keys=True)
sys.stdout.write("\n")
