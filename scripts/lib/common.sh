# Sourced by the scripts: what they share.

# The parallel job count: QIM_JOBS when set (a whole number from 1), else the processor count.
qim_jobs() {
  local jobs=${QIM_JOBS:-$(nproc)}
  if ! [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "QIM_JOBS must be a whole number from 1 to 9999 (got '$jobs')" >&2
    return 2
  fi
  echo "$jobs"
}
