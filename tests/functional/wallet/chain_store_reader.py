"""The node's LMDB chain store read with python3-lmdb, independently of the node's code:
block ids by height, the outputs stored under amount 0 (RingCT outputs and version-2
coinbases) in their global order, and whole transaction blobs by id."""
import struct

import lmdb

ZERO_KEY = struct.pack("<Q", 0)


class chain_store:
    def __init__(self, folder):
        # Read-only and without the lock file: the copy may belong to a stopped node.
        self.env = lmdb.open(folder, readonly=True, lock=False, max_dbs=64, subdir=True)
        self.txn = self.env.begin()

    def close(self):
        self.txn.abort()
        self.env.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _db(self, name, dupsort=False):
        return self.env.open_db(name.encode(), txn=self.txn, create=False, dupsort=dupsort)

    def _dups(self, name, key=ZERO_KEY):
        cur = self.txn.cursor(db=self._db(name, True))
        if not cur.set_key(key):
            return []
        return [bytes(v) for v in cur.iternext_dup()]

    def block_ids(self):
        """Main-chain block ids, by height."""
        by_height = {}
        for v in self._dups("block_info"):
            by_height[struct.unpack_from("<Q", v, 0)[0]] = v[48:80]
        return [by_height[h] for h in range(len(by_height))]

    def height(self):
        return self.txn.stat(self._db("block_info", True))["entries"]

    def ringct_outputs(self):
        """Every output stored under amount 0, by its global index: (key, commitment,
        unlock time, height)."""
        rows = {}
        for v in self._dups("output_amounts"):
            index, _, key, unlock, height, commitment = struct.unpack("<QQ32sQQ32s", v)
            rows[index] = (key, commitment, unlock, height)
        return [rows[i] for i in range(len(rows))]

    def ringct_counts_by_height(self):
        """How many amount-0 outputs each height added."""
        counts = {}
        for _, _, _, h in self.ringct_outputs():
            counts[h] = counts.get(h, 0) + 1
        return counts

    def tx_record(self, txid):
        """(store number, unlock time, height) of a transaction, None when absent."""
        for v in self._dups("tx_indices"):
            if v[:32] == txid:
                return struct.unpack_from("<QQQ", v, 32)
        return None

    def tx_ids(self):
        return [v[:32] for v in self._dups("tx_indices")]

    def tx_blob(self, txid):
        record = self.tx_record(txid)
        if record is None:
            raise KeyError(txid.hex())
        key = struct.pack("<Q", record[0])
        pruned = self.txn.get(key, db=self._db("txs_pruned"))
        prunable = self.txn.get(key, db=self._db("txs_prunable"))
        return bytes(pruned) + bytes(prunable or b"")
