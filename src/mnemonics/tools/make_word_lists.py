#!/usr/bin/python3
"""Writes the thirteen seed word lists as C++ headers in src/mnemonics/.

Run by hand, never by the build:  /usr/bin/python3 src/mnemonics/tools/make_word_lists.py
A seed is readable only with exactly the same list, so the committed headers are the
lists; this script records how they were made and is deterministic for the inputs below.

Inputs (Debian packages, versions the committed lists were made from):
  wamerican 2020.12.07-2      /usr/share/dict/american-english   English, EnglishOld
  wngerman 20161207-11        /usr/share/dict/ngerman            German
  wspanish 1.0.30             /usr/share/dict/spanish            Spanish
  wfrench 1.2.7-2             /usr/share/dict/french             French
  witalian 1.10               /usr/share/dict/italian            Italian
  wdutch 1:2.20.19-2          /usr/share/dict/dutch              Dutch
  wportuguese 20220621-1      /usr/share/dict/portuguese         Portuguese
  aspell-ru 0.99g5-29         aspell -d ru dump master           Russian
  aspell-eo 2.1.2000.02.25-61 aspell -d eo dump master           Esperanto
  mecab-ipadic 2.7.0-20070801+main-3  /usr/share/mecab/dic/ipadic/*.csv (EUC-JP),
                              readings turned from katakana into hiragana   Japanese
  glibc iconv (GB2312)        level-1 characters, rows 16 to 55   Chinese (simplified)
  lojban-common 1.5+dfsg.1-4  /usr/share/lojban/gismu.txt, lujvo.txt  Lojban
The older English list is drawn from wamerican too, with the short words and repeated
prefixes its format allows, in a fixed order that is not alphabetical.

Unfit words: a seed is written down and read aloud, so no list holds a vulgar, obscene or
slur word: none of the npm package naughty-words 1.2.0 (pinned in scripts/npm-packages.txt,
read from $TAVREL_NODE_MODULES or scripts/npm-deps' folder) for the list's language, and none
of unfit_words.txt beside this script, which holds what the package misses or lacks. Whole
words are compared in lower case, Japanese katakana as hiragana. An unfit word gives its
place to the next prefix (the next character in Chinese), so every other word keeps its own.

Selection: words are filtered to one script and a length range, grouped by their prefix
(compared in lower case), one word is kept per prefix (the shortest, then the first in
code-point order), and 1624 prefixes are taken evenly spaced from the sorted prefixes;
the fixed first and last words go in front and behind.
"""
import glob
import hashlib
import json
import os
import re
import subprocess
import sys

N = 1626
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..")
FILTER_VERSION = "1.2.0"
# Words a builder may not pick; set per list by main().
UNFIT = set()


def fold(word):
    """Comparison form: lower case, katakana as hiragana."""
    return "".join(chr(ord(c) - 0x60) if 0x30A1 <= ord(c) <= 0x30F6 else c for c in word.lower())


def node_modules():
    dirs = [os.environ.get("TAVREL_NODE_MODULES", "")]
    npm = os.environ.get("TAVREL_NPM_DIR") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "tavrel-npm")
    dirs.append(os.path.join(npm, "node_modules"))
    for d in dirs:
        if d and os.path.isfile(os.path.join(d, "naughty-words", "package.json")):
            return d
    sys.exit("naughty-words missing: run scripts/npm-deps")


def unfit_words(codes):
    pkg = os.path.join(node_modules(), "naughty-words")
    with open(os.path.join(pkg, "package.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    if version != FILTER_VERSION:
        sys.exit("naughty-words %s found, the lists were made with %s" % (version, FILTER_VERSION))
    out = set()
    for code in codes:
        path = os.path.join(pkg, code + ".json")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                out |= {fold(w) for w in json.load(f)}
    with open(os.path.join(HERE, "unfit_words.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                code, word = line.split(None, 1)
                if code in codes:
                    out.add(fold(word))
    return out


def usable(*words):
    # An unfit word gives its place to the next prefix, not to a word of its own prefix: the
    # other words of a prefix are mostly forms of the same word.
    return all(fold(w) not in UNFIT for w in words)


def prefix(word, plen):
    return word if len(word.encode()) <= plen else word[:plen]


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [l.strip() for l in f if l.strip()]


def aspell_dump(lang):
    out = subprocess.run(["aspell", "-d", lang, "--encoding=utf-8", "dump", "master"],
                         check=True, capture_output=True).stdout.decode("utf-8")
    return [l.split("/")[0].strip() for l in out.splitlines() if l.strip()]


def spaced(items, count, ok=lambda item: True):
    """count items evenly spaced over items. One that is not ok gives way to the next ok one
    after it, so that leaving a word out changes only its own place in a list."""
    if len(items) < count:
        sys.exit("not enough candidates: %d < %d" % (len(items), count))
    chosen, used = [], set()
    for i in range(count):
        j = i * len(items) // count
        while j < len(items) and (j in used or not ok(items[j])):
            j += 1
        if j == len(items):
            sys.exit("not enough fit candidates")
        used.add(j)
        chosen.append(items[j])
    return chosen


def group(cands, plen, taken):
    best = {}
    for w in sorted(set(cands)):
        p = prefix(w, plen).lower()
        if p in taken:
            continue
        if p not in best or (len(w), w) < (len(best[p]), best[p]):
            best[p] = w
    return best


def unique_list(cands, plen, first, last, extra=()):
    fixed = [first, last] + list(extra)
    taken = {prefix(w, plen).lower() for w in fixed}
    best = group(cands, plen, taken)
    middle = [best[p] for p in spaced(sorted(best), N - len(fixed), lambda p: usable(best[p]))] + list(extra)
    return [first] + sorted(middle, key=lambda w: (w.lower(), w)) + [last]


def words_matching(words, pattern, lo, hi):
    rx = re.compile(pattern)
    return [w for w in words if rx.fullmatch(w) and lo <= len(w) <= hi]


def english():
    w = words_matching(read_lines("/usr/share/dict/american-english"), "[a-z]+", 4, 8)
    return unique_list(w, 3, "abbey", "zoom")


def german():
    words = read_lines("/usr/share/dict/ngerman")
    caps = words_matching(words, "[A-ZÄÖÜ][a-zäöüß]+", 5, 10)
    low = words_matching(words, "[a-zäöüß]+", 5, 10)
    first, last = "Abakus", "Zyklop"
    taken = {prefix(first, 4).lower(), prefix(last, 4).lower()}
    best_caps = group(caps, 4, taken)
    cap_places = sorted(best_caps)
    chosen_caps = [best_caps[p] for p in spaced(cap_places, 1453 - 2, lambda p: usable(best_caps[p]))]
    # The lower-case places come from the places the nouns had before any was left out.
    best_low = group(low, 4, taken | set(spaced(cap_places, 1453 - 2)))
    taken |= {prefix(w, 4).lower() for w in chosen_caps}
    chosen_low = [best_low[p] for p in spaced(sorted(best_low), N - 1453,
                                              lambda p: p not in taken and usable(best_low[p]))]
    middle = sorted(chosen_caps + chosen_low, key=lambda w: (w.lower(), w))
    return [first] + middle + [last]


def spanish():
    words = read_lines("/usr/share/dict/spanish")
    long_words = [w for w in words_matching(words, "[a-záéíóúñü]+", 4, 9) if len(w.encode()) > 4]
    four_byte = ["año", "día", "dúo", "oír", "río"]
    short = sorted(set(words_matching(words, "[a-z]+", 3, 3)) - {"asa", "ave"})
    shorts = ["asa", "ave"] + spaced(short, 29, usable)
    fixed = ["ábaco", "rito"] + four_byte + shorts
    taken = {prefix(w, 4).lower() for w in fixed}
    best = group(long_words, 4, taken)
    middle = [best[p] for p in spaced(sorted(best), N - len(fixed), lambda p: usable(best[p]))] + four_byte + shorts
    return ["ábaco"] + sorted(middle, key=lambda w: (w.lower(), w)) + ["rito"]


def french():
    w = words_matching(read_lines("/usr/share/dict/french"), "[a-zàâçéèêëîïôûùü]+", 5, 9)
    return unique_list(w, 4, "abandon", "zoom")


def italian():
    w = words_matching(read_lines("/usr/share/dict/italian"), "[a-zàèéìòù]+", 5, 9)
    return unique_list(w, 4, "abbinare", "zucchero")


def dutch():
    w = words_matching(read_lines("/usr/share/dict/dutch"), "[a-z]+", 5, 9)
    return unique_list(w, 4, "aalglad", "zworen")


def portuguese():
    w = words_matching(read_lines("/usr/share/dict/portuguese"), "[a-záâãàçéêíóôõú]+", 5, 9)
    return unique_list(w, 4, "abaular", "zumbi")


def russian():
    w = words_matching(aspell_dump("ru"), "[а-я]+", 5, 9)
    return unique_list(w, 4, "абажур", "ящик")


def esperanto():
    w = words_matching(aspell_dump("eo"), "[a-zĉĝĥĵŝŭ]+", 5, 9)
    return unique_list(w, 4, "abako", "zumilo")


def japanese():
    readings = []
    for path in sorted(glob.glob("/usr/share/mecab/dic/ipadic/*.csv")):
        with open(path, encoding="euc-jp", errors="strict") as f:
            for line in f:
                cols = line.rstrip("\n").split(",")
                if len(cols) > 11 and cols[4] == "名詞" and cols[5] == "一般":
                    kata = cols[11]
                    if all(0x30A1 <= ord(c) <= 0x3093 + 0x60 for c in kata):
                        readings.append("".join(chr(ord(c) - 0x60) for c in kata))
    hira = [r for r in readings if all(0x3041 <= ord(c) <= 0x3093 for c in r) and 3 <= len(r) <= 6]
    return unique_list(hira, 3, "あいこくしん", "ひしょ")


def chinese():
    chars = []
    for row in range(0xB0, 0xD8):
        for col in range(0xA1, 0xFF):
            try:
                chars.append(bytes([row, col]).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    first, last = "的", "貌"
    rest = [c for c in chars if c not in (first, last)]
    return [first] + spaced(rest, N - 2, usable) + [last]


def lojban():
    gismu = [l[1:6] for l in open("/usr/share/lojban/gismu.txt", encoding="latin-1").read().splitlines()[1:]]
    lujvo = [l.split(":")[0] for l in open("/usr/share/lojban/lujvo.txt", encoding="latin-1").read().splitlines()]
    cands = words_matching(gismu, "[a-z]{5}", 5, 5) + words_matching(lujvo, "[a-z']+", 5, 9)
    return unique_list(cands, 4, "backi", "snaxa'a")


def english_legacy():
    words = sorted(set(words_matching(read_lines("/usr/share/dict/american-english"), "[a-z]+", 1, 8)))
    first, last = "like", "weary"
    short = sorted(w for w in words if len(w) == 3 and w not in ("out", "eye"))
    shorts = ["out", "eye"] + spaced(short, 106, usable)
    # Prefixes that several dictionary words share make the repeated-prefix pairs.
    by_prefix = {}
    for w in words:
        if len(w) >= 5:
            by_prefix.setdefault(w[:4], []).append(w)
    reserved = {"like", "wear", "thin"}
    multi = sorted(p for p, ws in by_prefix.items() if len(ws) >= 2 and p not in reserved)
    pair_prefixes = spaced(multi, 291, lambda p: usable(*by_prefix[p][:2]))
    pairs = ["think", "thing"]
    for p in pair_prefixes:
        pairs += by_prefix[p][:2]
    # Single places are spaced as if no pair had moved, so a moved pair changes only its own places.
    used = reserved | set(pair_prefixes)
    single = sorted(p for p in by_prefix if p not in reserved | set(spaced(multi, 291)))
    shortest = {p: min(ws, key=lambda w: (len(w), w)) for p, ws in by_prefix.items()}
    singles = [shortest[p] for p in spaced(single, N - 2 - len(shorts) - len(pairs),
                                           lambda p: p not in used and usable(shortest[p]))]
    rest = [w for w in shorts + pairs[2:] + singles]
    rest.sort(key=lambda w: hashlib.sha256(w.encode()).digest())
    return [first, "think", "thing"] + rest + [last]


LANGS = [
    # class, file, native, english, prefix length, flags, builder, unfit-word languages
    ("German", "german", "Deutsch", "German", 4, 0, german, ["de"]),
    ("English", "english", "English", "English", 3, 0, english, ["en"]),
    ("Spanish", "spanish", "Español", "Spanish", 4, 1, spanish, ["es"]),
    ("French", "french", "Français", "French", 4, 0, french, ["fr", "fr-CA-u-sd-caqc"]),
    ("Italian", "italian", "Italiano", "Italian", 4, 0, italian, ["it"]),
    ("Dutch", "dutch", "Nederlands", "Dutch", 4, 0, dutch, ["nl"]),
    ("Portuguese", "portuguese", "Português", "Portuguese", 4, 0, portuguese, ["pt"]),
    ("Russian", "russian", "русский язык", "Russian", 4, 0, russian, ["ru"]),
    ("Japanese", "japanese", "日本語", "Japanese", 3, 0, japanese, ["ja"]),
    ("Chinese_Simplified", "chinese_simplified", "简体中文 (中国)", "Chinese (simplified)", 1, 0, chinese, ["zh"]),
    ("Esperanto", "esperanto", "Esperanto", "Esperanto", 4, 0, esperanto, ["eo"]),
    ("Lojban", "lojban", "Lojban", "Lojban", 4, 0, lojban, ["jbo"]),
    ("EnglishOld", "english_legacy", "EnglishOld", "English (old)", 4, 3, english_legacy, ["en"]),
]

FLAG_NAMES = {0: "0", 1: "accept_short_words", 3: "accept_short_words | accept_duplicate_prefixes"}


def check(words, plen, flags, name):
    assert len(words) == N, (name, len(words))
    assert len({w.lower() for w in words}) == N, name
    seen = set()
    for w in words:
        if len(w.encode()) < plen:
            assert flags & 1, (name, w)
        p = prefix(w, plen).lower()
        if p in seen:
            assert flags & 2, (name, w)
        seen.add(p)


def c_word(w):
    assert '"' not in w and "\\" not in w
    return '"' + w + '\\0"'


def write(cls, fname, native, english_name, plen, flags, words):
    guard = "Language::%s" % cls
    lines = []
    lines.append("// Seed word list (%s). Generated by tools/make_word_lists.py; never edit by hand:" % english_name)
    lines.append("// a seed reads back only with exactly these words in this order.")
    lines.append("#pragma once")
    lines.append("")
    lines.append('#include "mnemonics/language_base.h"')
    lines.append("")
    lines.append("namespace Language {")
    lines.append("")
    lines.append("class %s : public Base" % cls)
    lines.append("{")
    lines.append("public:")
    lines.append('  %s() : Base("%s", "%s", std::vector<std::string>(), %d)' % (cls, native, english_name, plen))
    lines.append("  {")
    # One string of NUL-ended words: an array of pointers would need a relocation per word
    # at every program load.
    lines.append("    static constexpr char words[] =")
    for i in range(0, N, 6):
        end = ";" if i + 6 >= N else ""
        lines.append("        " + " ".join(c_word(w) for w in words[i:i + 6]) + end)
    lines.append("    static_assert(packed_word_count(words) == NWORDS, \"one word per index\");")
    lines.append("    set_packed_words(words);")
    lines.append("    populate_maps(%s);" % FLAG_NAMES[flags])
    lines.append("  }")
    lines.append("};")
    lines.append("")
    lines.append("} // namespace Language")
    with open(os.path.join(OUT, fname + ".h"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    only = set(sys.argv[1:])
    for cls, fname, native, english_name, plen, flags, build, codes in LANGS:
        if only and cls not in only:
            continue
        UNFIT.clear()
        UNFIT.update(unfit_words(codes))
        words = build()
        check(words, plen, flags, cls)
        assert usable(*words), cls
        write(cls, fname, native, english_name, plen, flags, words)
        print(cls, len(words), words[0], words[-1])


if __name__ == "__main__":
    main()
