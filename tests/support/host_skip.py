"""What a test entry tells ctest when its host cannot give what a case needs (a second
processor, room to lock memory, a port it may bind): it exits with SKIP_CODE, which the
entry's SKIP_RETURN_CODE maps to "skipped", so the case neither passes nor fails there.
A skip is taken only when no case failed; one skipped case makes the whole entry skipped."""
import sys
import unittest

# Kept in step with TAVREL_SKIP_RETURN_CODE (cmake/tavrel_test.cmake).
SKIP_CODE = 77


def verdict(failed, ran, skipped):
    """The exit code of an entry from its counts; skipped is [(case, reason)]."""
    if failed:
        return 1
    if ran == 0:
        print("no case ran", file=sys.stderr)
        return 1
    if skipped:
        # One line per case, as passed_with_skips.py reads them.
        for case, reason in skipped:
            print("skipped %s: %s" % (case, reason))
        return SKIP_CODE
    return 0


def run_unittest(suite, verbosity=2):
    """Runs a unittest suite and exits with its verdict."""
    result = unittest.TextTestRunner(verbosity=verbosity).run(suite)
    sys.stdout.flush()
    sys.exit(verdict(len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses),
                     result.testsRun, [(case.id(), reason) for case, reason in result.skipped]))


def main(module="__main__", argv=None):
    """unittest.main for an entry: the named cases of argv (all when none), then the verdict."""
    argv = sys.argv[1:] if argv is None else argv
    loader = unittest.TestLoader()
    if argv:
        suite = loader.loadTestsFromNames(argv, sys.modules[module])
    else:
        suite = loader.loadTestsFromModule(sys.modules[module])
    run_unittest(suite)
