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


class pinned_pool_width(unittest.TestCase):
    def test_one_and_two_processors(self):
        mine = sorted(os.sched_getaffinity(0))
        self.assertGreaterEqual(len(mine), 2, "two processors are needed to pin to two: %s" % mine)
        quota = quota_cpus()
        for count in (1, 2):
            cores = ",".join(str(c) for c in mine[:count])
            out = subprocess.run(["taskset", "-c", cores, PROGRAM], stdout=subprocess.PIPE, check=True,
                                 timeout=120).stdout.decode()
            want = count if quota is None else min(count, quota)
            self.assertEqual(out.strip(), str(want), "pinned to %s" % cores)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    del sys.argv[1]
    unittest.main(verbosity=2)
