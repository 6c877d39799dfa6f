#!/bin/sh
# Runs a test program on a session bus and keyring of its own, so that a test may lock the keyring
# without disturbing any other test.
exec env -u QUORVEL_TEST_SESSION "$(dirname "$0")/../../scripts/with-test-session.sh" "$@"
