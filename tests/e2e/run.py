#!/usr/bin/env python3
"""Runs whole-program test cases by name (module.Class.test); exit status 0 when they passed,
77 when every one was skipped (CTest's SKIP_RETURN_CODE), 1 otherwise."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def main(names):
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["test_user", "test_faults"]))
