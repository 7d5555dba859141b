# Sourced by the stand-ins. 记录 NAME ARGS... appends "NAME [arg]..." to $ZK_STUB_LOG; lists the
# descriptors that a program started from here inherits into $ZK_STUB_FDS when that is set; and
# exits with status 2, after a message on standard error, when ZK_STUB_FAIL names this program.
record() {
  name=$1
  shift
  { printf '%s' "$name"; for a in "$@"; do printf ' [%s]' "$a"; done; printf '\n'; } >> "$ZK_STUB_LOG"
  if [ -n "${ZK_STUB_FDS:-}" ]; then ls -l /proc/self/fd >> "$ZK_STUB_FDS"; fi
  if [ "${ZK_STUB_FAIL:-}" = "$name" ]; then
    echo "$name 桩：失败" >&2
    exit 2
  fi
}
