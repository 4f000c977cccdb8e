# Sourced by the scripts that use the VistA test platform: where it is and what it still needs.

# vista_kit SOURCE_DIR: prints the platform's folder (VISTA_KIT, else beside the tree, one folder further
# up, or where the workplace keeps it); fails when there is none.
vista_kit() {
  local k
  for k in "${VISTA_KIT:-}" "$1/../shared/vista" "$1/../../shared/vista" /work/shared/vista; do
    [[ -n $k && -x $k/bin/setup ]] && { (cd "$k" && pwd); return 0; }
  done
  return 1
}

# vista_lacks NEED...: prints the first need that is missing (gtm, or a command's name) and succeeds;
# fails when all are there.
vista_lacks() {
  local need
  for need in "$@"; do
    if [[ $need == gtm ]]; then
      ls /usr/lib/*/fis-gtm/*/mumps >/dev/null 2>&1 || [[ -x ${gtm_dist:-/nonexistent}/mumps ]] \
        || { echo "GT.M is not installed"; return 0; }
    elif ! command -v "$need" >/dev/null; then
      echo "$need is not installed"
      return 0
    fi
  done
  return 1
}
