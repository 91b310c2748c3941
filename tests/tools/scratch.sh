# Sourced by the test scripts: `scratch [KIB]` makes the folder $tmp for
# scratch output and sees that it goes however the script ends, and that no
# file the script or its children write grows past KIB KiB (default 64 MiB;
# a write past it ends the writer with SIGXFSZ; "unlimited" for a script
# that bounds its writes itself).  A runaway conversion then costs a failed
# test, not a full disk.
#
# An exit, an interrupt, a hang-up or a TERM runs the trap.  ctest ends a
# test that runs out of time with SIGKILL, which no trap sees, so a watcher
# outside the test's process tree (which ctest kills whole) also removes
# the folder once the script is gone.
scratch() {
	tmp=$(mktemp -d "${TMPDIR:-/tmp}/kromat.XXXXXX") || exit 1
	trap 'rm -rf "$tmp"' EXIT
	trap 'exit 129' HUP
	trap 'exit 130' INT
	trap 'exit 143' TERM
	if command -v setsid >/dev/null; then
		(setsid sh -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
			rm -rf "$2"' watcher $$ "$tmp" </dev/null >/dev/null 2>&1 &)
	fi
	ulimit -f "${1:-65536}"
}
