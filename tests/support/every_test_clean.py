#!/usr/bin/python3
"""Every ctest entry of a build runs through clean-env.sh, and none hands it environment variables
from outside (the wrapper would drop them: they belong in its NAME=VALUE arguments).
   every_test_clean.py CTEST BUILD_DIR CLEAN_ENV_SH"""
import json
import os
import subprocess
import sys

ctest, build, wrapper = sys.argv[1:4]
listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
tests = json.loads(listing)["tests"]
wrong = []
bad = set()
for test in tests:
    command = test.get("command", [])
    if len(command) < 4 or os.path.basename(command[0]) != "bash" or command[1] != wrapper or "--" not in command[2:]:
        wrong.append(f"{test['name']}: runs {' '.join(command[:3])} ...")
        bad.add(test["name"])
    for prop in test.get("properties", []):
        if prop["name"] in ("ENVIRONMENT", "ENVIRONMENT_MODIFICATION"):
            wrong.append(f"{test['name']}: sets {prop['name']} {prop['value']}")
            bad.add(test["name"])
if not tests:
    wrong.append("no tests listed")
for line in wrong:
    print(line)
print(f"{len(tests) - len(bad)} of {len(tests)} tests run through {wrapper} and nothing else")
sys.exit(1 if wrong else 0)
