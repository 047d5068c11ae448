#!/usr/bin/python3
"""Reads the trace logs of ring selections as an attacker would and tries to name the
spent member of every ring.

Usage: ring_log_attack.py [--rules-only] DIR

DIR holds truth.txt (one line per ring: log file name, the spent output's index, then
the ring's members as the transaction carries them), the log files it names (lines
"category|LEVEL|message"; lines without that head continue the message before them)
and offsets.txt (the chain's cumulative RingCT output counts per block, from the
distribution's first block on).

Each rule either names one member of a ring or abstains. A rule that names the spent
member of more rings than a blind guess plausibly could (binomial tail below 1e-4 at
1/ring size) is a leak. Every ring must also be readable from its log as a whole: some
line lists all its members in ascending order, so that a reader can still check it.
Prints one line per rule and ends with "no rule beats chance" when nothing leaked and
every ring was seen; exits 1 otherwise. With --rules-only the rings need not be in the logs
(a log of the shell at a low level holds no ring at all): only the rules judge.
"""
import math
import os
import re
import sys

HEAD = re.compile(r'^([A-Za-z0-9_.\-]+)\|(TRACE|DEBUG|INFO|WARNING|ERROR|FATAL)\|(.*)$')
# A JSON string, whose brackets do not count.
JSON_STRING = re.compile(r'"(?:[^"\\]|\\.)*"')
# Whole decimal numbers: not part of a hex text, an amount or a word.
NUMBER = re.compile(r'(?<![0-9A-Za-z.])[0-9]+(?![0-9A-Za-z.])')
TEMPLATE_NUMBER = re.compile(r'[0-9a-fA-F]{16,}|[0-9]+')
# What told the first leaking guess of a rule apart, for the report.
EXPLAINED = {}


def messages(path):
    """Head lines only, as (level, message, numbers). The transactions' JSON, which the
    chain publishes anyway, is left out: both the continuation lines and the object a
    "transaction_created: <hash>" record goes on with, whose lines the logger writes each
    with the record's head (its bytes, the extra among them, would otherwise equal ring
    members by chance, and the wallet's own outputs more often than the decoys where
    they are the only ones in the bytes' range)."""
    out = []
    created = None  # the head of the last "transaction_created" record, until its object
    depth = 0  # brackets open in the object being left out
    with open(path, errors='replace') as f:
        for line in f:
            m = HEAD.match(line.rstrip('\n'))
            if not m:
                continue
            head, msg = (m.group(1), m.group(2)), m.group(3)
            if depth and head == created:
                depth += bracket_balance(msg)
                if depth <= 0:
                    depth, created = 0, None
                continue
            depth = 0  # another record cut the object short: it ends here
            if head == created and msg.strip() == '{':
                depth = 1
                continue
            created = head if msg.startswith('transaction_created: ') else None
            out.append((m.group(2), msg, [int(x) for x in NUMBER.findall(msg)]))
    return out


def bracket_balance(text):
    """Brackets opened less brackets closed, outside the JSON strings."""
    bare = JSON_STRING.sub('', text)
    return bare.count('{') + bare.count('[') - bare.count('}') - bare.count(']')


def contains_run(numbers, ring):
    n = len(ring)
    for i in range(len(numbers) - n + 1):
        if numbers[i:i + n] == ring:
            return True
    return False


def only(candidates):
    return next(iter(candidates)) if len(candidates) == 1 else None


def rule_missing_from_pick_lists(lines, ring):
    """The member asked for but in no list of picked decoys."""
    asked, picked = set(), set()
    for _, msg, nums in lines:
        if msg.startswith('asking for outputs'):
            asked.update(nums)
        elif msg.startswith('picking ') and ' outputs: ' in msg:
            picked.update(int(x) for x in NUMBER.findall(msg.split(' outputs: ', 1)[1]))
        elif msg.startswith('picked '):
            picked.update(nums[:1])
    if not picked:
        return None
    return only({m for m in ring if m in asked and m not in picked})


def rule_first_candidate(lines, ring):
    """The first candidate offered after "Looking for … outputs"."""
    guess = None
    looking = False
    for _, msg, nums in lines:
        if msg.startswith('Looking for '):
            looking = True
            continue
        hit = re.search(r'idx ([0-9]+)', msg)
        if looking and hit:
            looking = False
            if int(hit.group(1)) in ring:
                guess = int(hit.group(1))
    return guess


def rule_missing_from_stored(lines, ring):
    """The member of a stored ring not offered "from existing ring"."""
    stored = set()
    for _, msg, nums in lines:
        if 'from existing ring' in msg:
            stored.update(n for n in nums if n in ring)
    if not stored:
        return None
    return only(set(ring) - stored)


def rule_missing_from_a_list(lines, ring):
    """Any line naming all members but one."""
    guesses = set()
    for _, msg, nums in lines:
        present = set(nums) & set(ring)
        if len(present) >= 2 and len(present) == len(ring) - 1:
            guesses |= set(ring) - present
    return only(guesses)


def relative(ring):
    """The ring as a transaction carries it: the lowest member, then the gaps."""
    members = sorted(ring)
    return members[:1] + [b - a for a, b in zip(members, members[1:])]


def is_listing(nums, rings):
    """Whether the numbers hold some ring whole, as members or in the relative form."""
    return len(nums) >= len(rings[0]) and any(contains_run(nums, sorted(r)) or contains_run(nums, relative(r))
                                              for r in rings)


def named_alone(lines, ring, rings):
    """For each wording of the lines that name one member of the ring on its own (no
    other member beside it; listings of a whole ring, this one in the relative form or
    another that shares a member, left out), the member it names where it names only one.
    Each wording is a rule of its own: a count, a height or a byte that happens to equal a
    member names the spent one no more often than chance; a line that names each spent
    member by itself does so every time."""
    named = {}
    for level, msg, nums in lines:
        if is_listing(nums, rings):
            continue
        present = set(nums) & set(ring)
        if len(present) == 1:
            wording = (level, ' '.join(TEMPLATE_NUMBER.sub('#', msg).split()))
            named.setdefault(wording, set()).update(present)
    return {w: next(iter(members)) for w, members in named.items() if len(members) == 1}


def rule_odd_one_out(lines, ring):
    """The member whose lines differ in wording from those of every other member, all
    others alike. Only lines that name two members or more count: a lone number is as
    likely a count, a weight or a wallet's own output number (which on a young chain can
    equal its global index) as a ring member."""
    signature = {m: [] for m in ring}
    for level, msg, nums in lines:
        present = set(nums) & set(ring)
        if len(present) < 2:
            continue
        template = TEMPLATE_NUMBER.sub('#', msg)
        for m in present:
            signature[m].append((level, template, nums.count(m)))
    groups = {}
    for m, sig in signature.items():
        groups.setdefault(tuple(sorted(sig)), []).append(m)
    if len(groups) != 2:
        return None
    small = [g for g in groups.values() if len(g) == 1]
    if len(small) == 1 and len(ring) - 1 in [len(g) for g in groups.values()]:
        odd = small[0][0]
        other = next(m for m in ring if m != odd)
        EXPLAINED.setdefault('odd one out', sorted(set(signature[odd]) ^ set(signature[other])))
        return odd
    return None


def rule_undrawn_block(lines, ring, offsets):
    """The member whose block no logged draw came from."""
    if not offsets:
        return None
    blocks = set()
    for _, msg, nums in lines:
        for hit in re.finditer(r'block ([0-9]+)', msg):
            blocks.add(int(hit.group(1)))
    if not blocks:
        return None

    def block_of(index):
        lo, hi = 0, len(offsets)
        while lo < hi:
            mid = (lo + hi) // 2
            if offsets[mid] > index:
                hi = mid
            else:
                lo = mid + 1
        return lo

    return only({m for m in ring if block_of(m) not in blocks})


def binomial_tail(n, p, k):
    return sum(math.comb(n, i) * p ** i * (1 - p) ** (n - i) for i in range(k, n + 1))


def main():
    args = sys.argv[1:]
    rules_only = '--rules-only' in args
    args = [a for a in args if a != '--rules-only']
    if len(args) != 1:
        print(__doc__.split('\n\n')[1])
        return 2
    folder = args[0]
    with open(os.path.join(folder, 'offsets.txt')) as f:
        offsets = [int(x) for x in f.read().split()]
    rings = []
    with open(os.path.join(folder, 'truth.txt')) as f:
        for line in f:
            parts = line.split()
            if parts:
                rings.append((parts[0], int(parts[1]), [int(x) for x in parts[2:]]))
    if not rings:
        print('no rings to judge')
        return 1
    logs = {}
    rules = [('missing from the pick lists', rule_missing_from_pick_lists),
             ('first candidate offered', rule_first_candidate),
             ('missing from the stored ring', rule_missing_from_stored),
             ('missing from a list', rule_missing_from_a_list),
             ('odd one out', rule_odd_one_out),
             ('block never drawn from', lambda lines, ring: rule_undrawn_block(lines, ring, offsets))]
    hits = {name: 0 for name, _ in rules}
    wording_hits = {}
    wordings_tried = set()
    unseen = 0
    stored_segments = set()
    size = len(rings[0][2])
    for name, spent, ring in rings:
        if name not in logs:
            logs[name] = messages(os.path.join(folder, name))
        lines = logs[name]
        if spent not in ring or len(ring) != size:
            print('bad truth line for %s' % name)
            return 1
        if any(msg.startswith('This output has a known ring') for _, msg, _ in lines):
            stored_segments.add(name)
        if not any(contains_run(nums, sorted(ring)) for _, _, nums in lines):
            unseen += 1
        for rule_name, rule in rules:
            if rule(lines, ring) == spent:
                hits[rule_name] += 1
        for wording, member in named_alone(lines, ring, [r[2] for r in rings]).items():
            wordings_tried.add(wording)
            if member == spent:
                wording_hits[wording] = wording_hits.get(wording, 0) + 1
    n = len(rings)
    p = 1.0 / size
    # The least count a blind guesser reaches less than once in 10000 runs.
    bound = next(k for k in range(n + 2) if binomial_tail(n, p, k) < 1e-4)
    print('rings %d of %d members, %d of them in logs of stored rings; a blind guess names %.1f, '
          'a leak from %d' % (n, size, sum(1 for r in rings if r[0] in stored_segments), n * p, bound))
    leaked = False
    for rule_name, _ in rules:
        mark = 'LEAK' if hits[rule_name] >= bound else 'ok'
        leaked = leaked or hits[rule_name] >= bound
        print('%-30s %3d  %s' % (rule_name, hits[rule_name], mark))
        if mark == 'LEAK' and rule_name in EXPLAINED:
            print('  told apart by: %r' % (EXPLAINED[rule_name],))
    # Every wording is a guesser of its own: the bound shared out among them.
    tried = max(1, len(wordings_tried))
    wording_bound = next(k for k in range(n + 2) if binomial_tail(n, p, k) < 1e-4 / tried)
    best = max(wording_hits, key=wording_hits.get) if wording_hits else None
    best_hits = wording_hits.get(best, 0)
    mark = 'LEAK' if best_hits >= wording_bound else 'ok'
    leaked = leaked or mark == 'LEAK'
    print('%-30s %3d  %s' % ('named alone', best_hits, mark))
    print('  %d wordings name one member alone, each a leak from %d' % (len(wordings_tried), wording_bound))
    if mark == 'LEAK':
        print('  told apart by: %r' % (best,))
    incomplete = False
    if not rules_only:
        if unseen:
            print('%d rings are nowhere in their logs as a whole' % unseen)
        if not stored_segments:
            print('no log of a stored ring')
        incomplete = unseen or not stored_segments
    if leaked or incomplete:
        return 1
    print('no rule beats chance')
    return 0


if __name__ == '__main__':
    sys.exit(main())
