# shellcheck shell=bash disable=SC2034 # its variables are for the scripts that source it
# Sourced by the test scripts. The tests serve on the fixed port: a private
# network namespace, where the system allows one, keeps them clear of a TIVAL
# already running here, and lets suites run side by side, each with a fixed
# port of its own.
private_network=0
command -v ip > /dev/null && unshare -n true 2> /dev/null && private_network=1
isolated() { # isolated <command...>: in a network of its own where one can be had
  if ((private_network)); then
    unshare -n sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    "$@"
  fi
}

# Builds run at this niceness beside the tests, so that the tests' timers
# keep their pace; scripts/test-repeat loads the cores at the same one.
readonly build_niceness=10

# The browser suite by two workers side by side, each in a network of its own
# with its own launchers and browsers, or by one where no private network can
# be had.
browser_workers=1
((private_network)) && browser_workers=2
