"""The compute pool of a program pinned to one and to two of the processors this test may use
is one and two threads wide (fewer where a CPU quota of the control group allows fewer)."""
import math
import os
import subprocess
import sys
import unittest

PROGRAM = None


def quota_cpus():
    """The least whole-processor CPU quota on the way up from this process's control groups."""
    least = None
    with open("/proc/self/cgroup") as f:
        lines = f.read().splitlines()
    for line in lines:
        ident, controllers, path = line.split(":", 2)
        if ident == "0" and not controllers:
            files = [(root, ("cpu.max",)) for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified")]
        elif "cpu" in controllers.split(","):
            files = [(root, ("cpu.cfs_quota_us", "cpu.cfs_period_us"))
                     for root in ("/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu")]
        else:
            continue
        parts = [p for p in path.split("/") if p]
        for root, names in files:
            for depth in range(len(parts), -1, -1):
                folder = os.path.join(root, *parts[:depth])
                try:
                    words = " ".join(open(os.path.join(folder, n)).read().strip() for n in names).split()
                except OSError:
                    continue
                if len(words) == 2 and words[0] != "max" and int(words[0]) > 0:
                    cpus = max(1, math.ceil(int(words[0]) / int(words[1])))
                    least = cpus if least is None else min(least, cpus)
    return least


def pool_width_pinned_to(cores):
    out = subprocess.run(["taskset", "-c", ",".join(str(c) for c in cores), PROGRAM], stdout=subprocess.PIPE,
                         check=True, timeout=120).stdout.decode()
    return out.strip()


class pinned_pool_width(unittest.TestCase):
    def check(self, count):
        mine = sorted(os.sched_getaffinity(0))
        if len(mine) < count:
            # The host cannot give the processors: the entry reports a skip, not a pass.
            self.skipTest("%d processors are needed to pin to %d, this test may use %s" % (count, count, mine))
        quota = quota_cpus()
        want = count if quota is None else min(count, quota)
        self.assertEqual(pool_width_pinned_to(mine[:count]), str(want), "pinned to %s" % mine[:count])

    def test_one_processor(self):
        self.check(1)

    def test_two_processors(self):
        self.check(2)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import host_skip  # noqa: E402
    host_skip.main(argv=sys.argv[2:])
