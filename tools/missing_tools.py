"""What a test that needs outside tools does when some are missing."""
import os

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def missing_status(missing):
    """Says which tools are missing; the status to end with: a skip, or a failure where
    PALGRID_REQUIRE_REAL_TOOLS=1 (CI) asks for every tool."""
    print("missing: " + ", ".join(missing))
    return 1 if os.environ.get("PALGRID_REQUIRE_REAL_TOOLS") == "1" else SKIPPED
