#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so that the local
# service's fixed ports (47846-47848) are free for it whatever else runs on the machine
# (scripts/run.sh, the local service, another test run):
#   scripts/with-private-network.sh COMMAND [ARGS...]
# As root the namespace is entered directly. Otherwise it needs a user namespace, which maps the
# user to root so that it may bring loopback up; a second one inside maps root back to the user,
# so that the command runs as the user, as on the host (other users' files, the system's among
# them, show as nobody's there). Where the kernel allows neither, the command runs on the
# machine's own network if those ports are free; if one is taken, this names its holder and stops.
# Set QUORVEL_PRIVATE_NETWORK= (empty) to ask for a network of its own from inside another one.
set -euo pipefail
first_port=47846
last_port=47848
if [ -n "${QUORVEL_PRIVATE_NETWORK:-}" ]; then
  exec "$@"
fi

if [ "$(id -u)" -eq 0 ]; then
  enter=(unshare --net)
  as_user=()
else
  enter=(unshare --user --map-root-user --net)
  as_user=(unshare --user --map-user="$(id -u)" --map-group="$(id -g)")
fi
# Whether the namespace works is decided by entering it and bringing loopback up, nothing more.
probe=("${enter[@]}" ip link set lo up)
# Inside, the kernel is also asked to keep the ports out of those it picks for a socket that names
# none (a listener on port 0, an outgoing connection): a test's connection that happened to leave
# from 127.0.0.1:47848 would keep the service from listening there. Where /proc/sys is read-only
# (usual in containers) that cannot be done, and the namespace is still the better choice.
reserved=/proc/sys/net/ipv4/ip_local_reserved_ports
reserve="echo $first_port-$last_port 2>/dev/null >$reserved ||
  echo 'private network: $reserved cannot be written here, so the kernel may still hand out ports $first_port-$last_port; going on' >&2"
setup="ip link set lo up && { $reserve; }"
inside=("${enter[@]}" sh -c "$setup"' && exec "$@"' sh "${as_user[@]}")

if refusal=$("${probe[@]}" 2>&1); then
  export QUORVEL_PRIVATE_NETWORK=namespace
  exec "${inside[@]}" "$@"
fi
export QUORVEL_PRIVATE_NETWORK=host

if ! command -v ss >/dev/null 2>&1; then
  echo "private network: none here (${refusal:-no reason given}), and ss, which checks that ports" \
    "$first_port-$last_port are free, is missing: install iproute2 (apt-get install iproute2)," \
    "or run scripts/deps.sh, and run this again." >&2
  exit 1
fi
# Listening TCP sockets on the three ports, with their processes where this user may see them.
taken=$(ss -Htlnp "( sport >= :$first_port and sport <= :$last_port )" | sort -k4)
if [ -z "$taken" ]; then
  echo "private network: none here (${refusal:-no reason given}); using this machine's loopback" >&2
  exec "$@"
fi
# Each holder once, with the ports it holds ("other": processes this user may not see).
declare -A held
while read -r _ _ _ address _ users; do
  pids=$(grep -oP 'pid=\K[0-9]+' <<<"$users" | sort -u || true)
  for pid in ${pids:-other}; do held[$pid]+="${held[$pid]:+, }${address##*:}"; done
done <<<"$taken"
{
  echo "private network: none here (${refusal:-no reason given}), and the local service's ports are taken:"
  for pid in "${!held[@]}"; do
    if [ "$pid" = other ]; then
      echo "  ${held[$pid]}: a process of another user (sudo ss -tlnp names it)"
    else
      echo "  ${held[$pid]}: pid $pid, $(ps -o args= -p "$pid" || echo '(gone)')"
    fi
  done
  echo "Stop it and run this again."
} >&2
exit 1
