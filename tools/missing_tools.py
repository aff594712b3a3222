"""What a test that needs outside tools does when some are missing, and the programs it runs."""
import os

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def missing_status(missing):
    """Says which tools are missing; the status to end with: a skip, or a failure where
    PALGRID_REQUIRE_REAL_TOOLS=1 (CI) asks for every tool."""
    print("missing: " + ", ".join(missing))
    return 1 if os.environ.get("PALGRID_REQUIRE_REAL_TOOLS") == "1" else SKIPPED


def programs(argv, usage, tools_missing):
    """A test's two programs from its arguments, `[RUNNER...] PALGRID GRIDPAL`, each a command
    that starts with the runner: (palgrid, gridpal, None); or (None, None, status) where the
    test is to end at once: 2 after `usage` for too few arguments, missing_status's where
    tools_missing() names any tool."""
    if len(argv) < 3:
        print(usage)
        return None, None, 2
    runner = argv[1:-2]
    missing = tools_missing()
    if missing:
        return None, None, missing_status(missing)
    return runner + [argv[-2]], runner + [argv[-1]], None
